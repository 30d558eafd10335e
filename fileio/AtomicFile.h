// Writing a file so that its name never holds a partial file, and never
// replacing what the user did not mean to replace.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cError.h"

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

// The stamp of the file a path leads to (symbolic links followed). Fails
// when there is nothing there (NoSuchFile) or it cannot be examined
// (CannotOpen), with the system's words.
cStatus StampOf(const std::filesystem::path& Path, cFileStamp& Stamp);
// The stamp of an open file.
cStatus StampOf(int Descriptor, cFileStamp& Stamp);
// Whether the open file holds exactly Bytes (read in pieces, from its start).
bool HoldsBytes(int Descriptor, std::span<const uint8_t> Bytes);

// What a write that succeeded tells beside.
struct cWriteNote {
    // What the user should know, empty for nothing: the folder could not be
    // flushed after the rename ("replaced, but the folder could not be
    // flushed: ..."), a group or attribute of AttributesFrom could not be
    // kept; several notes are joined by "; ".
    std::string Text;
    // The file was written or replaced, but its folder could not be flushed
    // after the rename, so the new name may not survive a crash.
    bool NotFlushed = false;
    // The system's error for an attribute of SetAttributes that could not
    // be set (the file was written without it); 0 when all were.
    int AttributeErrno = 0;
};

// Flushes of folders shared by writes under way at the same time. A write
// whose file has been renamed into its folder asks for a flush of that
// folder; a flush begun after the rename serves it, and serves every other
// write renamed into the folder before that flush began, so that writes
// waiting together share one flush. Safe to use from several threads.
class cFolderFlushes {
public:
    // Flusher: flushes the open folder and gives 0 or the system's error
    // (fsync by default; a test's own to count or fail flushes).
    explicit cFolderFlushes(std::function<int(int DirFd)> Flusher = {}) : flusher_(std::move(Flusher)) {}
    cFolderFlushes(const cFolderFlushes&) = delete;
    cFolderFlushes& operator=(const cFolderFlushes&) = delete;

    // Returns once everything renamed into the open folder DirFd before the
    // call is on disk: 0, or the error of the flush that was to put it there.
    int Flush(int DirFd);

private:
    struct cFolder {
        uint64_t asked = 0;   // calls so far
        uint64_t done = 0;    // the calls up to this one are served
        bool busy = false;    // a flush is under way
        // Calls served by a flush that failed: first, last, error.
        std::vector<std::array<uint64_t, 3>> failed;
    };
    std::function<int(int)> flusher_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::pair<uint64_t, uint64_t>, cFolder> folders_;  // by device and inode
};

struct cWriteOptions {
    // Permission bits of a file that does not exist yet. Without them, a new
    // file gets 0666 less the process's umask. A file that is replaced keeps
    // its own mode, owner, group and extended attributes (ACLs among them,
    // and no ACL the folder would give a new file), or is not replaced.
    std::optional<uint32_t> NewFileMode;
    // Never replace an existing file: fail with eError::Exists.
    bool NoReplace = false;
    // Replace the target only when it is still this file, unchanged.
    std::optional<cFileStamp> Expected;
    // With Expected: the bytes the target held when it was read. Just before
    // the rename the target must still hold exactly these, so that an edit
    // that kept the size within the file system's timestamp granularity (a
    // second on some) is not lost.
    std::optional<std::span<const uint8_t>> ExpectedBytes;
    // Checked again on the target just before the rename: a file made
    // read-only, or given another name, meanwhile is not replaced.
    bool RefuseReadOnly = false;
    bool RefuseHardLinks = false;
    // A symbolic link at Target is followed and the file it names replaced
    // (a settings file kept elsewhere, an output the user named). Otherwise
    // a link is refused (eError::TargetIsLink), as a careful copy would.
    bool FollowLink = false;
    // A new file made from this one (its backup, its optimized copy) takes
    // its group and its ACLs and other extended attributes instead of what
    // the folder would give it. Where the group or an ACL cannot be set, the
    // copy's group gets no more than the original's others have, and the
    // write succeeds with a note; so does an extended attribute dropped.
    std::filesystem::path AttributesFrom{};
    // Where the folder's flush after the rename is shared with other writes
    // under way; without it, each write flushes its folder itself.
    cFolderFlushes* FolderFlushes = nullptr;
    // A folder the target lies below (a backup or target folder): the
    // folders between it and the target are opened without following a
    // symbolic link (see OpenFolderBelow), so that a link put there never
    // takes the write elsewhere. Empty: the target's folder is opened as
    // named.
    std::filesystem::path NoLinksBelow{};
    // An open descriptor of the target's folder (not taken over): the write
    // happens in exactly that folder, whatever its path leads to by then.
    // -1: the folder is opened by its path.
    int FolderFd = -1;
    // Extended attributes (name, value) the new file gets beside those it
    // keeps or copies, replacing any of the same name, so that they come
    // with its contents in the one rename. One that cannot be set is left
    // out (see cWriteNote::AttributeErrno).
    std::vector<std::pair<std::string, std::string>> SetAttributes{};
};

// Writes Bytes to a new temporary file in Target's folder, created with its
// final permissions from the start, flushes it to disk and renames it over
// Target, then flushes the folder. Only regular files are ever replaced. On
// any failure Target is untouched and the temporary file is removed; the
// error says why: NotRegular (something other than a regular file is at the
// target), TargetIsLink, Exists (NoReplace), Changed (no longer the file
// Expected describes), ReadOnly and HardLinks (RefuseReadOnly,
// RefuseHardLinks), or WriteFailed (the system refused: no space, no
// permission, ...). On success Note (when given) gets what the user should
// know.
cStatus WriteFileAtomic(const std::filesystem::path& Target, std::span<const uint8_t> Bytes,
                        const cWriteOptions& Options = {}, cWriteNote* Note = nullptr);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary files that
// writes under way have made before the process ends as the signal asks.
// Call once, early, from the program's main thread.
void RemoveTemporaryFilesOnSignals();
// Removes the temporary files of the writes under way and ends the process
// as signal Sig does by default (for a program that takes SIGINT itself to
// stop cleanly, at its second interrupt). A write under way is cut off: its
// target keeps its old contents.
[[noreturn]] void EndBySignal(int Sig);

// Opens the folder Dir (Root or a folder below it) for reading and for
// making files in it: Root as named, then each folder of Dir's path below
// Root by name, never following a symbolic link. Returns the descriptor
// (closed on exec), or -1 with errno set: ELOOP or ENOTDIR where a name on
// the way is a link or no folder, EXDEV when Dir does not lie below Root.
int OpenFolderBelow(const std::filesystem::path& Root, const std::filesystem::path& Dir);

// Whether Name has exactly the form of the temporary files WriteFileAtomic
// makes: ".zopra-", ten digits or lower-case letters, ".tmp".
bool IsTemporaryFileName(const std::string& Name) noexcept;

// Removes from the open folder DirFd the temporary files that a write of an
// ended process of this user left (a kill no handler could catch, a power
// cut): names of exactly the temporary files' form (IsTemporaryFileName)
// that are regular files of one name only, owned by the user this process
// runs as, last modified before BeforeNs (nanoseconds since the epoch), and
// that no process holds locked. A write under way holds its temporary file
// locked until the rename. Any other file is left alone, whatever its name.
// Returns how many were removed.
size_t RemoveStaleTemporaryFiles(int DirFd, int64_t BeforeNs);
// The same in the folder Dir, opened as named.
size_t RemoveStaleTemporaryFiles(const std::filesystem::path& Dir, int64_t BeforeNs);

}  // namespace zopra
