// Lists the GIF files of a folder, for the window's report list and the
// command line alike: the names matching the file mask followed by ".gif",
// without regard to letter case, that are no folders (regular files, and
// symbolic links, FIFOs and devices, which a run reports and leaves
// alone), sorted by name, with their sizes (0 for what is no regular file)
// and two counters.
// Optionally it goes into the sub-folders too, except the ones it is told
// to leave out, and lists a folder reached twice through links only once.
// A symbolic link to a folder outside the scanned folder is entered only
// when asked: otherwise a link could take a run anywhere on the disk.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zopra {

struct cFoundFile {
    std::string Name;  // without the folder
    uint64_t Size = 0;
    // Where it lies below the scanned folder ("sub/anim.gif"); the name
    // alone for a file of the folder itself. A string, not a path object:
    // a folder may hold a hundred thousand files.
    std::string Path{};
    // The folder it was found in, as an index into cFolderScan::Folders().
    uint32_t Folder = 0;
};

// A folder's identity, the same for every spelling of it.
struct cFolderIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    auto operator<=>(const cFolderIdentity&) const noexcept = default;
};

// A folder whose entries could not be read.
struct cScanError {
    std::filesystem::path Folder;
    std::string Message;  // the system's reason
};

class cFolderScan {
public:
    // Whether Name matches Pattern ("*" any run of characters, "?" any one
    // character), ASCII letters without regard to case.
    static bool Matches(const std::string& Pattern, const std::string& Name) noexcept;

    // Whether Scan goes into sub-folders (off by default).
    bool Recursive() const noexcept { return recursive_; }
    void Recursive(bool New_Recursive) noexcept { recursive_ = New_Recursive; }
    // Whether a recursive scan enters symbolic links to folders outside the
    // scanned folder (off by default). Links to folders inside it are
    // always entered.
    bool FollowLinks() const noexcept { return followLinks_; }
    void FollowLinks(bool New_FollowLinks) noexcept { followLinks_ = New_FollowLinks; }
    // Sub-folders a recursive scan never enters, however they are spelled
    // (where backups and results go). Folders that do not exist are ignored.
    void LeaveOut(const std::vector<std::filesystem::path>& New_LeaveOut);

    // Lists Folder with Mask + ".gif". A folder that cannot be read lists
    // nothing and is named in Errors.
    void Scan(const std::filesystem::path& Folder, const std::string& Mask);

    const std::vector<cFoundFile>& Files() const noexcept { return files_; }
    // The folders the files were found in (see cFoundFile::Folder).
    const std::vector<cFolderIdentity>& Folders() const noexcept { return folders_; }
    const std::vector<cScanError>& Errors() const noexcept { return errors_; }
    int64_t FilesFound() const noexcept { return int64_t(files_.size()); }
    int64_t BytesFound() const noexcept { return bytesFound_; }

private:
    static bool IdOf(const std::filesystem::path& Folder, cFolderIdentity& Id);

    bool recursive_ = false;
    bool followLinks_ = false;
    std::vector<cFolderIdentity> leaveOut_;
    std::vector<cFoundFile> files_;
    std::vector<cFolderIdentity> folders_;
    std::vector<cScanError> errors_;
    int64_t bytesFound_ = 0;
};

}  // namespace zopra
