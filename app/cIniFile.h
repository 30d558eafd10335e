// A settings file of sections and keys ("[Section]" lines, "Key=Value"
// lines), read and written the way the desktop's INI files are: section and
// key names match without regard to letter case and may hold spaces, values
// are taken up to the line's end without the blanks around them, and every
// line the program does not change is written back byte for byte (line
// endings, comments, unknown keys and their order included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "cError.h"

namespace zopra {

class cIniFile {
public:
    // The longest value a read returns; longer values are cut.
    static constexpr size_t kMaxValue = 259;
    // The largest settings file that is read. Settings take a few hundred
    // bytes; anything far larger is not a settings file.
    static constexpr uint64_t kMaxFileSize = uint64_t(1) << 20;

    cIniFile() = default;
    // Takes the file's text (none when Load refuses it).
    explicit cIniFile(const std::filesystem::path& Path) { Load(Path); }

    // Takes the text of the file at Path. Succeeds when it was read, or when
    // nothing is there (the contents are then empty). Fails, with empty
    // contents, when what is there is not a regular
    // file (a folder, a FIFO, a device, also behind a symbolic link), is
    // larger than kMaxFileSize or cannot be read. Never waits for a writer
    // and never reads more than kMaxFileSize bytes.
    cStatus Load(const std::filesystem::path& Path);

    // Replaces the contents with Text.
    void Parse(const std::string& Text);
    // The whole file as it would be written.
    std::string Text() const;

    // The value of Key in Section, trimmed and cut to kMaxValue characters;
    // nothing when the section or the key is missing.
    std::optional<std::string> Get(const std::string& Section, const std::string& Key) const;
    // The value, or Default when the section or key is missing.
    std::string Read(const std::string& Section, const std::string& Key, const std::string& Default) const;
    // Stores the value, adding the key (at the end of its section) or the
    // section (at the end of the file) as needed. A key whose value is
    // unchanged keeps its line exactly.
    void Write(const std::string& Section, const std::string& Key, const std::string& Value);

    // Writes the text to Path, replacing the file in one step. Fails when the
    // file exists but may not be written, or the writing fails; the file then
    // keeps its old contents. Note gets what WriteFileAtomic tells of a
    // write that succeeded.
    cStatus Save(const std::filesystem::path& Path, cWriteNote* Note = nullptr) const;

private:
    struct cLine {
        std::string Text;  // without its line ending
        std::string End;   // "\r\n", "\n" or "" (the last line without one)
    };
    // The index of the section's header line, or -1.
    long FindSection(const std::string& Section) const;
    // The index of the key's line inside the section starting at Header.
    long FindKey(long Header, const std::string& Key) const;
    // One past the last line of the section at Header.
    long SectionEnd(long Header) const;
    std::string NewLineEnd() const;
    // Finds the header lines again.
    void Reindex();

    std::vector<cLine> lines_;
    // The "[Section]" lines, in order: a file of many lines is searched for
    // a key without reading every line again.
    struct cHeader {
        size_t Line;
        std::string Name;
    };
    std::vector<cHeader> headers_;
};

}  // namespace zopra
