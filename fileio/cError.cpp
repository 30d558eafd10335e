/*
 * Turns error kinds into words for programs and for people, and exceptions into cError values. The
 * two switches return string literals, which live as long as the program and need no freeing. The
 * overload for a whole cError prefers its Detail and falls back on the text of its kind.
 * ErrorFromException works from the exception being handled and leaves Detail empty where it has
 * no words to add.
 */
#include "cError.h"

#include <exception>
#include <new>

namespace zopra {

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// kind added without a name. No two names are equal, so a name leads back to one kind.
const char* ErrorName(eError Code) noexcept {
    switch (Code) {
        case eError::None: return "none";
        case eError::NoSuchFile: return "no_such_file";
        case eError::CannotOpen: return "cannot_open";
        case eError::NotRegular: return "not_regular";
        case eError::NotOpen: return "not_open";
        case eError::FileTooLarge: return "file_too_large";
        case eError::ReadFailed: return "read_failed";
        case eError::ChangedWhileRead: return "changed_while_read";
        case eError::EmptyFile: return "empty_file";
        case eError::Exists: return "exists";
        case eError::WriteFailed: return "write_failed";
        case eError::ReadOnly: return "read_only";
        case eError::HardLinks: return "hard_links";
        case eError::TargetIsLink: return "target_is_link";
        case eError::SymbolicLink: return "symbolic_link";
        case eError::Changed: return "changed";
        case eError::NotGIF: return "not_gif";
        case eError::Damaged: return "damaged";
        case eError::LZWEndCode: return "lzw_end_code";
        case eError::LZWOutOfData: return "lzw_out_of_data";
        case eError::LZWBadCode: return "lzw_bad_code";
        case eError::LZWBadCodeSize: return "lzw_bad_code_size";
        case eError::NotIndexed: return "not_indexed";
        case eError::CannotEncode: return "cannot_encode";
        case eError::PlaysDifferently: return "plays_differently";
        case eError::BeyondLimits: return "beyond_limits";
        case eError::NotVideo: return "not_video";
        case eError::VideoUnreadable: return "video_unreadable";
        case eError::TooLargeForGIF: return "too_large_for_gif";
        case eError::FolderUnusable: return "folder_unusable";
        case eError::ListedTwice: return "listed_twice";
        case eError::OntoItself: return "onto_itself";
        case eError::SameDestination: return "same_destination";
        case eError::CannotRead: return "cannot_read";
        case eError::TooLarge: return "too_large";
        case eError::OptimizationFailed: return "optimization_failed";
        case eError::Differs: return "differs";
        case eError::TooLargeToVerify: return "too_large_to_verify";
        case eError::CannotBackup: return "cannot_backup";
        case eError::CannotReplace: return "cannot_replace";
        case eError::CannotWriteResult: return "cannot_write_result";
        case eError::OutOfMemory: return "out_of_memory";
        case eError::Cancelled: return "cancelled";
        case eError::InvalidArgument: return "invalid_argument";
        case eError::InternalError: return "internal_error";
    }
    // Reached only by a value that matches no enumerator, such as an integer cast from beyond
    // kLastError; the caller gets an empty string, not a null pointer.
    return "";
}

// Texts are not unique: CannotEncode and CannotWriteResult both read "cannot write the result".
// Code that must tell kinds apart has to compare the eError or its ErrorName.
const char* ErrorText(eError Code) noexcept {
    switch (Code) {
        case eError::None: return "";
        case eError::NoSuchFile: return "no such file";
        case eError::CannotOpen: return "cannot open the file";
        case eError::NotRegular: return "not a regular file";
        case eError::NotOpen: return "no file is open";
        case eError::FileTooLarge: return "the file is too large";
        case eError::ReadFailed: return "read error";
        case eError::ChangedWhileRead: return "the file changed while it was read";
        case eError::EmptyFile: return "the file is empty";
        case eError::Exists: return "the file exists";
        case eError::WriteFailed: return "cannot write the file";
        case eError::ReadOnly: return "read-only";
        case eError::HardLinks: return "has other hard links";
        case eError::TargetIsLink: return "the target is a symbolic link";
        case eError::SymbolicLink: return "symbolic link, not followed";
        case eError::Changed: return "changed while optimizing";
        case eError::NotGIF: return "not a GIF file";
        case eError::Damaged: return "damaged file, not optimized";
        // Both kinds share a text, as either way pixels are missing at the end; ErrorName still
        // separates them.
        case eError::LZWEndCode:
        case eError::LZWOutOfData: return "the image data ends before its last pixel";
        case eError::LZWBadCode: return "bad LZW code in the image data";
        case eError::LZWBadCodeSize: return "LZW minimum code size above 8";
        case eError::NotIndexed: return "not an 8-bit bitmap";
        case eError::CannotEncode: return "cannot write the result";
        case eError::PlaysDifferently: return "plays differently across browsers: pixels beyond the colour table";
        case eError::BeyondLimits: return "too large for Zopra";
        case eError::NotVideo: return "not a video file";
        case eError::VideoUnreadable: return "cannot read the video";
        case eError::TooLargeForGIF: return "the video is larger than a GIF can hold";
        case eError::FolderUnusable: return "the folder cannot be used";
        case eError::ListedTwice: return "the file is listed twice";
        case eError::OntoItself: return "it would be written onto itself";
        case eError::SameDestination: return "another file of the run is written to the same place";
        case eError::CannotRead: return "cannot read the file";
        case eError::TooLarge: return "too large for the memory budget";
        case eError::OptimizationFailed: return "optimization failed";
        case eError::Differs: return "result differs from original";
        case eError::TooLargeToVerify: return "too large to verify";
        case eError::CannotBackup: return "cannot write the backup";
        case eError::CannotReplace: return "cannot replace the original";
        case eError::CannotWriteResult: return "cannot write the result";
        case eError::OutOfMemory: return "out of memory";
        case eError::Cancelled: return "cancelled";
        case eError::InvalidArgument: return "invalid argument";
        case eError::InternalError: return "internal error";
    }
    return "";
}

std::string ErrorText(const cError& Error) {
    // Detail replaces the kind's text and is not added to it, so whoever fills it must write the
    // whole message. A folder given to cInputFile arrives as "not a regular file (a folder)" and
    // is returned unchanged; its NoSuchFile has no detail and gives "no such file".
    if (!Error.Detail.empty()) return Error.Detail;
    return ErrorText(Error.Code);
}

// Otherwise must be a real kind: with None, the cError made from anything but bad_alloc would
// count as a success in Failed().
cError ErrorFromException(eError Otherwise) {
    try {
        // Rethrows the current exception so that the handlers can sort it by type; with none being
        // handled this calls std::terminate. bad_alloc derives from std::exception, so its handler
        // must come first or it would be reported as Otherwise.
        throw;
    } catch (const std::bad_alloc&) {
        return {eError::OutOfMemory, {}};
    } catch (const std::exception& e) {
        // Detail holds its own copy of the words, which outlives the exception.
        return {Otherwise, e.what()};
    } catch (...) {
        return {Otherwise, {}};
    }
}

}  // namespace zopra
