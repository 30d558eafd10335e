#include "cIniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "cInputFile.h"

namespace zopra {

namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The section name of a "[Name]" line, or nothing.
std::optional<std::string> SectionName(const std::string& line) {
    // Most lines are not headers: told without making a copy.
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '[') return std::nullopt;
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

}  // namespace

cStatus cIniFile::Load(const std::filesystem::path& Path) {
    lines_.clear();
    // Opened without blocking and checked on the open descriptor: a FIFO
    // would wait for a writer, a device give endless data.
    cInputFile file;
    if (cStatus opened = file.Open(Path); !opened) {
        std::error_code ec;
        // Nothing there (a dangling link included): the defaults, and a
        // new file at the end.
        if (!std::filesystem::exists(std::filesystem::symlink_status(Path, ec)) ||
            !std::filesystem::exists(Path, ec))
            return {};
        return opened;
    }
    const cError tooLarge{eError::FileTooLarge, "larger than " + std::to_string(kMaxFileSize >> 20) + " MB"};
    if (file.Size() > kMaxFileSize) return tooLarge;
    // Read rather than mapped: a file cut short meanwhile ends the read
    // where a mapping would fault. One byte past its size tells a file that
    // grew meanwhile; it is read on up to the limit.
    std::string text(size_t(file.Size()) + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.Descriptor(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {eError::ReadFailed, std::string("read error: ") + std::strerror(errno)};
        if (n == 0) break;
        got += size_t(n);
        if (got == text.size() && got <= kMaxFileSize) text.resize(size_t(kMaxFileSize) + 1);
    }
    if (got > kMaxFileSize) return tooLarge;
    text.resize(got);
    Parse(text);
    return {};
}

void cIniFile::Parse(const std::string& Text) {
    lines_.clear();
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t nl = Text.find('\n', pos);
        cLine line;
        if (nl == std::string::npos) {
            line.Text = Text.substr(pos);
            pos = Text.size();
        } else {
            line.Text = Text.substr(pos, nl - pos);
            line.End = "\n";
            if (!line.Text.empty() && line.Text.back() == '\r') {
                line.Text.pop_back();
                line.End = "\r\n";
            }
            pos = nl + 1;
        }
        lines_.push_back(std::move(line));
    }
    Reindex();
}

void cIniFile::Reindex() {
    headers_.clear();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (auto name = SectionName(lines_[i].Text)) headers_.push_back({i, std::move(*name)});
}

std::string cIniFile::Text() const {
    std::string out;
    for (const auto& l : lines_) out += l.Text + l.End;
    return out;
}

std::string cIniFile::NewLineEnd() const {
    for (const auto& l : lines_)
        if (!l.End.empty()) return l.End;
    return "\n";
}

long cIniFile::FindSection(const std::string& Section) const {
    for (const cHeader& h : headers_)
        if (SameName(h.Name, Section)) return long(h.Line);
    return -1;
}

long cIniFile::SectionEnd(long Header) const {
    const auto next = std::upper_bound(headers_.begin(), headers_.end(), size_t(Header),
                                       [](size_t line, const cHeader& h) { return line < h.Line; });
    return next == headers_.end() ? long(lines_.size()) : long(next->Line);
}

long cIniFile::FindKey(long Header, const std::string& Key) const {
    const long end = SectionEnd(Header);
    for (long i = Header + 1; i < end; ++i) {
        const std::string& t = lines_[size_t(i)].Text;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (SameName(Trim(t.substr(0, eq)), Trim(Key))) return i;
    }
    return -1;
}

std::optional<std::string> cIniFile::Get(const std::string& Section, const std::string& Key) const {
    const long header = FindSection(Section);
    if (header < 0) return std::nullopt;
    const long k = FindKey(header, Key);
    if (k < 0) return std::nullopt;
    const std::string& t = lines_[size_t(k)].Text;
    std::string value = Trim(t.substr(t.find('=') + 1));
    // A value in matching quotes is read without them, as the desktop's
    // reader does.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    return value;
}

std::string cIniFile::Read(const std::string& Section, const std::string& Key, const std::string& Default) const {
    auto v = Get(Section, Key);
    return v ? *v : Trim(Default);
}

void cIniFile::Write(const std::string& Section, const std::string& Key, const std::string& Value) {
    const std::string end = NewLineEnd();
    long header = FindSection(Section);
    if (header < 0) {
        // The last line gets its line ending before the new section.
        if (!lines_.empty() && lines_.back().End.empty()) lines_.back().End = end;
        lines_.push_back({"[" + Section + "]", end});
        lines_.push_back({Key + "=" + Value, end});
        Reindex();
        return;
    }
    const long k = FindKey(header, Key);
    if (k >= 0) {
        if (Get(Section, Key) == Value) return;
        lines_[size_t(k)].Text = Key + "=" + Value;
        if (SectionName(lines_[size_t(k)].Text)) Reindex();
        return;
    }
    // After the section's last non-empty line.
    long at = SectionEnd(header);
    while (at - 1 > header && lines_[size_t(at - 1)].Text.find_first_not_of(" \t") == std::string::npos) --at;
    if (lines_[size_t(at - 1)].End.empty()) lines_[size_t(at - 1)].End = end;
    lines_.insert(lines_.begin() + at, cLine{Key + "=" + Value, end});
    if (SectionName(lines_[size_t(at)].Text)) {
        Reindex();
        return;
    }
    for (cHeader& h : headers_)
        if (h.Line >= size_t(at)) ++h.Line;
}

cStatus cIniFile::Save(const std::filesystem::path& Path, cWriteNote* Note) const {
    std::error_code ec;
    if (std::filesystem::exists(Path, ec) && ::access(Path.c_str(), W_OK) != 0)
        return {eError::ReadOnly, "the settings file may not be written"};
    if (Path.has_parent_path()) std::filesystem::create_directories(Path.parent_path(), ec);
    const std::string text = Text();
    // A settings file that is a link into a folder of the user's own
    // settings stays one: the file it names is rewritten.
    cWriteOptions o;
    o.FollowLink = true;
    return WriteFileAtomic(Path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), o, Note);
}

}  // namespace zopra
