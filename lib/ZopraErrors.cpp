// Error kinds and version of the C interface.
#include <cstddef>
#include <iterator>

#include "ZopraInternal.h"

namespace zopra::lib {

namespace {

// One row of the table below. ToC reads it by position, FromC by searching the C column.
struct cKind {
    eError Code;
    zopra_error C;
};

// Every eError in its order, with its C kind. The C numbers never change;
// a new eError needs a line here (and a new number in zopra.h).
constexpr cKind kKinds[] = {
    {eError::None, ZOPRA_OK},
    {eError::NoSuchFile, ZOPRA_ERR_NO_SUCH_FILE},
    {eError::CannotOpen, ZOPRA_ERR_CANNOT_OPEN},
    {eError::NotRegular, ZOPRA_ERR_NOT_REGULAR},
    {eError::NotOpen, ZOPRA_ERR_NOT_OPEN},
    {eError::FileTooLarge, ZOPRA_ERR_FILE_TOO_LARGE},
    {eError::ReadFailed, ZOPRA_ERR_READ_FAILED},
    {eError::ChangedWhileRead, ZOPRA_ERR_CHANGED_WHILE_READ},
    {eError::EmptyFile, ZOPRA_ERR_EMPTY_FILE},
    {eError::Exists, ZOPRA_ERR_EXISTS},
    {eError::WriteFailed, ZOPRA_ERR_WRITE_FAILED},
    {eError::ReadOnly, ZOPRA_ERR_READ_ONLY},
    {eError::HardLinks, ZOPRA_ERR_HARD_LINKS},
    {eError::TargetIsLink, ZOPRA_ERR_TARGET_IS_LINK},
    {eError::SymbolicLink, ZOPRA_ERR_SYMBOLIC_LINK},
    {eError::Changed, ZOPRA_ERR_CHANGED},
    {eError::NotGIF, ZOPRA_ERR_NOT_GIF},
    {eError::Damaged, ZOPRA_ERR_DAMAGED},
    {eError::LZWEndCode, ZOPRA_ERR_LZW_END_CODE},
    {eError::LZWOutOfData, ZOPRA_ERR_LZW_OUT_OF_DATA},
    {eError::LZWBadCode, ZOPRA_ERR_LZW_BAD_CODE},
    {eError::LZWBadCodeSize, ZOPRA_ERR_LZW_BAD_CODE_SIZE},
    {eError::NotIndexed, ZOPRA_ERR_NOT_INDEXED},
    {eError::CannotEncode, ZOPRA_ERR_CANNOT_ENCODE},
    {eError::PlaysDifferently, ZOPRA_ERR_PLAYS_DIFFERENTLY},
    {eError::BeyondLimits, ZOPRA_ERR_BEYOND_LIMITS},
    {eError::NotVideo, ZOPRA_ERR_NOT_VIDEO},
    {eError::VideoUnreadable, ZOPRA_ERR_VIDEO_UNREADABLE},
    {eError::TooLargeForGIF, ZOPRA_ERR_TOO_LARGE_FOR_GIF},
    {eError::FolderUnusable, ZOPRA_ERR_FOLDER_UNUSABLE},
    {eError::ListedTwice, ZOPRA_ERR_LISTED_TWICE},
    {eError::OntoItself, ZOPRA_ERR_ONTO_ITSELF},
    {eError::SameDestination, ZOPRA_ERR_SAME_DESTINATION},
    {eError::CannotRead, ZOPRA_ERR_CANNOT_READ},
    {eError::TooLarge, ZOPRA_ERR_TOO_LARGE},
    {eError::OptimizationFailed, ZOPRA_ERR_OPTIMIZATION_FAILED},
    {eError::Differs, ZOPRA_ERR_DIFFERS},
    {eError::TooLargeToVerify, ZOPRA_ERR_TOO_LARGE_TO_VERIFY},
    {eError::CannotBackup, ZOPRA_ERR_CANNOT_BACKUP},
    {eError::CannotReplace, ZOPRA_ERR_CANNOT_REPLACE},
    {eError::CannotWriteResult, ZOPRA_ERR_CANNOT_WRITE_RESULT},
    {eError::OutOfMemory, ZOPRA_ERR_OUT_OF_MEMORY},
    {eError::Cancelled, ZOPRA_ERR_CANCELLED},
    {eError::InvalidArgument, ZOPRA_ERR_INVALID_ARGUMENT},
    {eError::InternalError, ZOPRA_ERR_INTERNAL_ERROR},
};

// Checks the table in three ways: it has as many rows as eError has values, row i holds the eError
// of value i, and no C number occurs in two rows. The inner loop compares a row just with those
// before it, which covers each pair once. It runs while compiling, so its quadratic cost does not
// matter.
constexpr bool EveryKindInOrderOnce() {
    if (std::size(kKinds) != size_t(kLastError) + 1) return false;
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (kKinds[i].Code != eError(i)) return false;
        for (size_t j = 0; j < i; ++j)
            if (kKinds[j].C == kKinds[i].C) return false;
    }
    return true;
}
// Both directions of the mapping rest on this. A row out of place would make ToC return the
// neighbour's error, and a shared C number would make FromC stop at the first of the two.
static_assert(EveryKindInOrderOnce(), "every eError needs its own zopra_error, in the order of eError");

// The eError of a C kind; false for a value that is none.
bool FromC(zopra_error Error, eError& Code) noexcept {
    // Searched row by row, because the order check ties a row's position to eError and not to the
    // C number.
    for (const cKind& k : kKinds)
        if (k.C == Error) {
            Code = k.Code;
            return true;
        }
    // Code keeps the caller's value here, so it may be used only after a true return.
    return false;
}

}  // namespace

// Uses the error's value as the row number. A value beyond the table, or a negative one, which
// becomes a huge size_t, gives the internal error instead of a read past the end.
zopra_error ToC(eError Code) noexcept {
    const auto i = size_t(Code);
    return i < std::size(kKinds) ? kKinds[i].C : ZOPRA_ERR_INTERNAL_ERROR;
}

}  // namespace zopra::lib

using namespace zopra;

extern "C" {

// A C caller can pass any integer as the enum, so a number without a row gets a fixed text instead
// of an invalid eError being passed on.
const char* zopra_strerror(zopra_error error) {
    eError code{};
    return lib::FromC(error, code) ? ErrorText(code) : "unknown error";
}

// Goes through the same lookup as zopra_strerror, with its own fallback for unknown numbers.
const char* zopra_error_name(zopra_error error) {
    eError code{};
    return lib::FromC(error, code) ? ErrorName(code) : "unknown";
}

const char* zopra_version(void) { return ZOPRA_VERSION_STRING; }

}  // extern "C"
