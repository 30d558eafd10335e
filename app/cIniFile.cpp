#include "cIniFile.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "AtomicFile.h"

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
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

}  // namespace

cIniFile::cIniFile(const std::filesystem::path& Path) {
    std::ifstream f(Path, std::ios::binary);
    if (!f) return;
    Parse(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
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
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i].Text);
        if (name && SameName(*name, Section)) return long(i);
    }
    return -1;
}

long cIniFile::SectionEnd(long Header) const {
    size_t i = size_t(Header) + 1;
    while (i < lines_.size() && !SectionName(lines_[i].Text)) ++i;
    return long(i);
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
        return;
    }
    const long k = FindKey(header, Key);
    if (k >= 0) {
        if (Get(Section, Key) == Value) return;
        lines_[size_t(k)].Text = Key + "=" + Value;
        return;
    }
    // After the section's last non-empty line.
    long at = SectionEnd(header);
    while (at - 1 > header && Trim(lines_[size_t(at - 1)].Text).empty()) --at;
    if (lines_[size_t(at - 1)].End.empty()) lines_[size_t(at - 1)].End = end;
    lines_.insert(lines_.begin() + at, cLine{Key + "=" + Value, end});
}

bool cIniFile::Save(const std::filesystem::path& Path, std::string* Why) const {
    std::error_code ec;
    if (std::filesystem::exists(Path, ec) && ::access(Path.c_str(), W_OK) != 0) {
        if (Why) *Why = "the settings file may not be written";
        return false;
    }
    if (Path.has_parent_path()) std::filesystem::create_directories(Path.parent_path(), ec);
    const std::string text = Text();
    // A settings file that is a link into a folder of the user's own
    // settings stays one: the file it names is rewritten.
    cWriteOptions o;
    o.FollowLink = true;
    return WriteFileAtomic(Path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), Why, o);
}

}  // namespace zopra
