// Lists the GIF files of a folder, for the window's report list and the
// command line alike: the names matching the file mask followed by ".gif",
// without regard to letter case, that are regular files (or symbolic links
// to regular files), sorted by name, with their sizes and two counters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zopra {

struct cFoundFile {
    std::string Name;  // without the folder
    uint64_t Size = 0;
};

class cFolderScan {
public:
    // Whether Name matches Pattern ("*" any run of characters, "?" any one
    // character), ASCII letters without regard to case.
    static bool Matches(const std::string& Pattern, const std::string& Name) noexcept;

    // Lists Folder with Mask + ".gif"; nothing when the folder cannot be read.
    void Scan(const std::filesystem::path& Folder, const std::string& Mask);

    const std::vector<cFoundFile>& Files() const noexcept { return files_; }
    int64_t FilesFound() const noexcept { return int64_t(files_.size()); }
    int64_t BytesFound() const noexcept { return bytesFound_; }

private:
    std::vector<cFoundFile> files_;
    int64_t bytesFound_ = 0;
};

}  // namespace zopra
