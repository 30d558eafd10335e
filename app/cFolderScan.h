// Lists the GIF files of a folder for the report list: the names matching
// the file mask followed by ".gif", without regard to letter case, that are
// regular files (or symbolic links to regular files), with their sizes and
// the two counters the status bar shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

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

    // The status bar's texts: "1,234 file/s found" and "5,678 bytes", with
    // Locale's digit grouping.
    static QString FilesFoundText(int64_t Count, const QLocale& Locale = QLocale());
    static QString BytesText(int64_t Bytes, const QLocale& Locale = QLocale());
    // Panel 3 after a preview: "anim.gif: 120x80 [12 frame/s]".
    static QString PreviewText(const QString& Name, int Width, int Height, int Frames);
    static QString PreviewErrorText(const QString& Name) { return Name + QStringLiteral(": Unexpected error"); }

private:
    std::vector<cFoundFile> files_;
    int64_t bytesFound_ = 0;
};

}  // namespace zopra
