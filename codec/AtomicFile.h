// Writing a file so that its name never holds a partial file, and never
// replacing what the user did not mean to replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace zopra {

// What identifies a file's contents on disk without reading them: the same
// device and inode, the same size and the same modification time mean that
// nobody has replaced or rewritten the file in between.
struct cFileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t ModifiedNs = 0;
    // Not part of the identity: the permission bits (with set-id and sticky
    // bits), the number of names the file has, and its owner.
    uint32_t Mode = 0;
    uint64_t Links = 0;
    uint32_t Owner = 0;
    uint32_t Group = 0;
    bool Regular = false;

    bool SameContentsAs(const cFileStamp& o) const noexcept {
        return Device == o.Device && Inode == o.Inode && Size == o.Size && ModifiedNs == o.ModifiedNs;
    }
    bool SameFileAs(const cFileStamp& o) const noexcept { return Device == o.Device && Inode == o.Inode; }
};

// The stamp of the file a path leads to (symbolic links followed). False
// when there is nothing there or it cannot be examined; Why says why.
bool StampOf(const std::filesystem::path& Path, cFileStamp& Stamp, std::string* Why = nullptr);

enum class eWriteError {
    None,
    NotRegular,  // something other than a regular file is at the target
    Exists,      // NoReplace was asked for and the target exists
    Changed,     // the target is no longer the file Expected describes
    Other,       // the system refused (no space, no permission, ...)
};

struct cWriteOptions {
    // Permission bits of a file that does not exist yet. Without them, a new
    // file gets 0666 less the process's umask. A file that is replaced keeps
    // its own mode, owner, group and extended attributes (ACLs among them),
    // or is not replaced at all.
    std::optional<uint32_t> NewFileMode;
    // Never replace an existing file: fail with eWriteError::Exists.
    bool NoReplace = false;
    // Replace the target only when it is still this file, unchanged.
    std::optional<cFileStamp> Expected;
};

// Writes Bytes to a new temporary file in Target's folder, created with its
// final permissions from the start, flushes it to disk and renames it over
// Target, then flushes the folder. A symbolic link is followed so that the
// file it names is replaced; only regular files are ever replaced. On any
// failure Target is untouched, the temporary file is removed, Why gets the
// reason and Error (when given) its kind.
bool WriteFileAtomic(const std::filesystem::path& Target, std::span<const uint8_t> Bytes,
                     std::string* Why = nullptr, const cWriteOptions& Options = {},
                     eWriteError* Error = nullptr);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary files that
// writes under way have made before the process ends as the signal asks.
// Call once, early, from the program's main thread.
void RemoveTemporaryFilesOnSignals();

}  // namespace zopra
