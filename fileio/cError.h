// One way to report a failure across Zopra: a kind of error (eError), the
// particulars of the case, and the text users see for it (ErrorText).
//
// An operation that may fail returns cStatus, which is true when it
// succeeded and otherwise carries the cError that stopped it. What is not a
// failure (a reader's "no more pictures", a note on a write that succeeded)
// is not an error and travels beside it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zopra {

enum class eError : uint8_t {
    None,
    // Reading a file.
    NoSuchFile,        // nothing at the path
    CannotOpen,        // the system refused to open it
    NotRegular,        // a folder, a FIFO, a device, a socket
    NotOpen,           // read before anything was opened
    FileTooLarge,      // more bytes than the address space holds
    ReadFailed,        // the system's read failed
    ChangedWhileRead,  // its size or time changed during the read
    EmptyFile,
    // Writing a file.
    Exists,          // a new file was asked for and the name is taken
    WriteFailed,     // the system refused (no space, no permission, ...)
    ReadOnly,        // its owner may not write it
    HardLinks,       // it has other names
    TargetIsLink,    // the name is a symbolic link, which is not followed
    SymbolicLink,    // a file to optimize is a symbolic link, not followed
    Changed,         // another program replaced or rewrote it meanwhile
    // GIF data.
    NotGIF,          // no GIF87a/GIF89a header, or no data at all
    Damaged,         // read, but with damage other decoders treat otherwise
    LZWEndCode,      // the end code came before the image's last pixel
    LZWOutOfData,    // the data ran out before the image's last pixel
    LZWBadCode,      // a code beyond the next free table entry
    LZWBadCodeSize,  // a minimum code size no decoder accepts (above 8)
    NotIndexed,      // the bitmap to decode into is not an 8-bit one
    CannotEncode,    // the document cannot be written as GIF
    PlaysDifferently,  // pixels beyond the colour table
    BeyondLimits,    // a valid file with more frames or pixels than Zopra reads
    // Video.
    NotVideo,        // the file does not open as a decodable video stream
    VideoUnreadable,  // the stream cannot be read on or a picture decoded
    TooLargeForGIF,   // more frames, or larger ones, than a GIF holds
    // The batch run.
    FolderUnusable,     // the backup or target folder cannot be used
    ListedTwice,        // the same file is in the run twice
    OntoItself,         // its backup or result would be the file itself
    SameDestination,    // another file of the run is written to the same place
    CannotRead,         // the file cannot be opened, examined or read
    TooLarge,           // more than the memory budget
    OptimizationFailed, // the pipeline failed
    Differs,            // the result plays differently
    TooLargeToVerify,   // the result could not be played against the original
    CannotBackup,       // the backup could not be written: the original is untouched
    CannotReplace,      // the original could not be replaced: it is as it was
    CannotWriteResult,  // the result could not be written into the target folder
    // Anywhere.
    OutOfMemory,
    Cancelled,
    InvalidArgument,  // a call was given a null pointer or a value out of range
    InternalError,  // the last kind: new kinds go before it
};

// The last kind, for code that goes through all of them.
inline constexpr eError kLastError = eError::InternalError;

struct cError {
    eError Code = eError::None;
    // The whole message for this case, when the kind's own text does not
    // say all of it (the path, the system's words, which frame); empty
    // otherwise.
    std::string Detail;

    bool Failed() const noexcept { return Code != eError::None; }
};

// A kind's name for programs that read Zopra's reports: its enumerator in
// snake case ("read_only", "symbolic_link", "none" for None), one per kind,
// never changed once given.
const char* ErrorName(eError Code) noexcept;
// The text users see for a kind of error ("" for None).
const char* ErrorText(eError Code) noexcept;
// The text users see for an error: its detail, or its kind's text.
std::string ErrorText(const cError& Error);

// The outcome of an operation that may fail: true when it succeeded.
class cStatus {
public:
    cStatus() = default;
    cStatus(cError Error) : error_(std::move(Error)) {}  // NOLINT: an error is a failed status
    cStatus(eError Code, std::string Detail = {}) : error_{Code, std::move(Detail)} {}  // NOLINT

    explicit operator bool() const noexcept { return !error_.Failed(); }
    eError Code() const noexcept { return error_.Code; }
    const cError& Error() const noexcept { return error_; }
    // ErrorText of the error; empty on success.
    std::string Text() const { return ErrorText(error_); }

private:
    cError error_;
};

// The error that ended an operation by an exception: OutOfMemory for
// std::bad_alloc, otherwise Otherwise with the exception's own words. Call
// only inside a catch block.
cError ErrorFromException(eError Otherwise);

}  // namespace zopra
