/*
 * Remembers, between runs, which files were already dealt with under the same settings. Begin
 * works out the settings key and loads the record file into before_; Unchanged compares a file's
 * size and hash with the earlier entry; Remember stores the new outcome in mine_ or on the file
 * itself; End merges mine_ into the record on disk. lock_ guards mine_, problem_ and
 * attributesFailed_, while settings_, before_ and file_ are used without it, so Begin must have
 * returned before other threads call in.
 */
#include "cRunState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AtomicFile.h"
#include "cBatchRun.h"

#ifndef ZOPRA_VERSION
#define ZOPRA_VERSION "unknown"
#endif

namespace zopra {

namespace fs = std::filesystem;

namespace {

// The first line of a record must equal this exactly: changing it makes existing records be
// refused.
constexpr const char* kRecordHeader = "zopra-state 1";

constexpr uint64_t kPrime1 = 11400714785074694791ull;
constexpr uint64_t kPrime2 = 14029467366897019727ull;
constexpr uint64_t kPrime3 = 1609587929392839161ull;
constexpr uint64_t kPrime4 = 9650029242287828579ull;
constexpr uint64_t kPrime5 = 2870177450012600261ull;

// R must lie between 1 and 63, as a shift by 64 is undefined.
constexpr uint64_t Rotl(uint64_t X, int R) noexcept { return (X << R) | (X >> (64 - R)); }
// Copied because P may be unaligned. The bytes are taken in the machine's own order, so hashes
// compare only between machines of the same order.
uint64_t Load64(const uint8_t* P) noexcept {
    uint64_t v;
    std::memcpy(&v, P, 8);
    return v;
}
uint32_t Load32(const uint8_t* P) noexcept {
    uint32_t v;
    std::memcpy(&v, P, 4);
    return v;
}
constexpr uint64_t Round(uint64_t Acc, uint64_t Input) noexcept { return Rotl(Acc + Input * kPrime2, 31) * kPrime1; }
constexpr uint64_t Merge(uint64_t Acc, uint64_t Lane) noexcept { return (Acc ^ Round(0, Lane)) * kPrime1 + kPrime4; }

std::string Hex(uint64_t V) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(V));
    return text;
}

// Sixteen digits fill 64 bits exactly, so nothing overflows. Upper-case digits are refused, as Hex
// and EscapePath write none. "2f" gives 2, then 2 * 16 + 15 = 47. After false, V may hold a
// partial value.
bool ParseHex(std::string_view Text, uint64_t& V) {
    if (Text.empty() || Text.size() > 16) return false;
    V = 0;
    for (const char c : Text) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        V = V << 4 | uint64_t(d);
    }
    return true;
}

bool ParseDecimal(std::string_view Text, uint64_t& V) {
    // Nineteen nines still fit in 64 bits; twenty digits might not.
    if (Text.empty() || Text.size() > 19) return false;
    V = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9') return false;
        V = V * 10 + uint64_t(c - '0');
    }
    return true;
}

// The next field of Text up to a space (taken off Text).
std::string_view Field(std::string_view& Text) {
    const size_t end = Text.find(' ');
    const std::string_view f = Text.substr(0, end);
    // After the last field Text is empty, so a missing field reads as empty, which both parsers
    // refuse.
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    return f;
}

}  // namespace

// Only the exact word selects the attribute; a record file of that name can be given as "./xattr".
cRunState::cRunState(const std::string& Where)
    : store_(Where == "xattr" ? eStateStore::Attribute : eStateStore::RecordFile) {
    if (store_ == eStateStore::RecordFile) file_ = Where;
}

// XXH64 with seed 0. For 45 bytes, one block of 32 goes through the four lanes, then the remaining
// 13 are taken as 8, 4 and 1. Stored entries depend on each step: any change here makes all files
// look changed.
uint64_t cRunState::ContentHash(std::span<const uint8_t> Bytes) noexcept {
    const uint8_t* p = Bytes.data();
    const uint8_t* end = p + Bytes.size();
    uint64_t h;
    if (Bytes.size() >= 32) {
        uint64_t v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
        for (; p + 32 <= end; p += 32) {
            v1 = Round(v1, Load64(p));
            v2 = Round(v2, Load64(p + 8));
            v3 = Round(v3, Load64(p + 16));
            v4 = Round(v4, Load64(p + 24));
        }
        h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
        h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
    } else {
        h = kPrime5;
    }
    h += uint64_t(Bytes.size());
    for (; p + 8 <= end; p += 8) h = Rotl(h ^ Round(0, Load64(p)), 27) * kPrime1 + kPrime4;
    if (p + 4 <= end) {
        h = Rotl(h ^ (uint64_t(Load32(p)) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p) h = Rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    // Spreads the high bits into the low ones, so that the last bytes taken affect the whole
    // result.
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

// Hashes a text with one labelled line per setting, so that neighbouring values cannot run
// together. Any difference gives another key, and entries stored under the old one no longer
// match. An option that alters results must be added here, or files would be passed over wrongly.
uint64_t cRunState::SettingsKey(const cBatchOptions& Options) {
    // Everything that changes what a run makes of a file, and where the
    // results of a run that replaces nothing go.
    std::error_code ec;
    // Made absolute because the same relative folder means different places from different working
    // folders.
    const fs::path target = Options.TargetFolder.empty() ? fs::path() : fs::absolute(Options.TargetFolder, ec);
    const std::string text = std::string("zopra ") + ZOPRA_VERSION +
                             "\nmethod " + std::to_string(int(Options.Optimize.Method)) +
                             "\nsecond-palette " + std::to_string(Options.Optimize.SecondPaletteOptimization) +
                             "\ndeinterlace " + std::to_string(Options.Optimize.DisableInterlacing) +
                             "\nremove-comments " + std::to_string(Options.Optimize.RemoveComments) +
                             "\nlzw-compat " + std::to_string(Options.LzwCompat) +
                             "\nlossy " + std::to_string(Options.LossyBound) +
                             "\nverify " + std::to_string(Options.Verify) +
                             "\nout " + target.lexically_normal().native();
    return ContentHash({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Gives one key for several spellings: from /home, "x/../a.gif" and "a.gif" both become
// "/home/a.gif" when x is a plain folder. If links cannot be resolved, the path is only tidied as
// text.
std::string cRunState::KeyOf(const fs::path& File) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(File, ec);
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().native() : canonical.native();
}

std::string cRunState::EntryText(const cEntry& Entry) {
    return Hex(Entry.Settings) + ' ' + std::to_string(Entry.Size) + ' ' + Hex(Entry.Hash) + ' ' +
           (Entry.Optimized ? 'o' : 's');
}

// Fields are taken strictly from left to right, and what is left must be exactly "o" or "s", so
// extra text fails too. On false, Entry may be partly filled.
bool cRunState::ParseEntry(std::string_view Text, cEntry& Entry) {
    const std::string_view outcome = [&] {
        std::string_view rest = Text;
        if (!ParseHex(Field(rest), Entry.Settings) || !ParseDecimal(Field(rest), Entry.Size) ||
            !ParseHex(Field(rest), Entry.Hash))
            return std::string_view();
        return rest;
    }();
    if (outcome != "o" && outcome != "s") return false;
    Entry.Optimized = outcome == "o";
    return true;
}

// A newline would end the record's line, and a bare "%" would be read as an escape. "a b%.gif"
// becomes "a%20b%25.gif"; bytes from 0x80 up stay as they are.
std::string cRunState::EscapePath(std::string_view Path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(Path.size());
    for (const char c : Path) {
        // A plain char may be negative, which would pass the test below and spoil the table index.
        const auto b = uint8_t(c);
        if (b <= 0x20 || b == 0x7f || b == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool cRunState::UnescapePath(std::string_view Text, std::string& Path) {
    Path.clear();
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '%') {
            Path += Text[i];
            continue;
        }
        uint64_t b = 0;
        // Needs two digits after the "%": for "%2", i + 3 is 3 and the size 2, so it fails.
        if (i + 3 > Text.size() || !ParseHex(Text.substr(i + 1, 2), b)) return false;
        Path += char(b);
        i += 2;
    }
    return !Path.empty();
}

// False for a failed read or a first line that is not the header; an empty file is an empty
// record. Of two lines for one path the later wins.
bool cRunState::ReadRecord(int Fd, tEntries& Entries) {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(Fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    std::string_view rest = text;
    bool first = true;
    std::string path;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Another program's file is never taken for a record.
        if (first && line != kRecordHeader) return false;
        if (first) {
            first = false;
            continue;
        }
        // The entry's four fields, then the path: a line cut short or
        // spoilt is passed over.
        size_t cut = std::string_view::npos;
        // cut + 1 wraps to 0 the first time, so the search starts at the line's beginning. It ends
        // on the fourth space, the one before the path.
        for (int spaces = 0; spaces < 4; ++spaces) {
            cut = line.find(' ', cut + 1);
            if (cut == std::string_view::npos) break;
        }
        if (cut == std::string_view::npos) continue;
        cEntry e;
        if (ParseEntry(line.substr(0, cut), e) && UnescapePath(line.substr(cut + 1), path)) Entries[path] = e;
    }
    return true;
}

// Keeps the first problem only. Callers must not hold lock_, which cannot be locked twice by one
// thread.
void cRunState::Tell(std::string Text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (problem_.empty()) problem_ = std::move(Text);
}

std::string cRunState::Problem() const {
    std::lock_guard<std::mutex> guard(lock_);
    return problem_;
}

void cRunState::Begin(const cBatchOptions& Options) {
    settings_ = SettingsKey(Options);
    {
        std::lock_guard<std::mutex> guard(lock_);
        mine_.clear();
    }
    before_.clear();
    if (store_ != eStateStore::RecordFile) return;
    // What a run killed while writing the record left beside it (the
    // record itself is replaced in one step, so it is whole).
    {
        // A bare file name has no parent path and lies in the current folder.
        const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        RemoveStaleTemporaryFiles(folder, int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A record that does not exist yet is the normal first run.
        if (errno != ENOENT) Tell("cannot read the state " + file_.string() + ": " + std::strerror(errno));
        return;
    }
    if (!ReadRecord(fd, before_)) {
        before_.clear();
        Tell("the state " + file_.string() + " is no record of zopra's; it is left as it is");
        // With no name left, Remember and End do nothing, so the file is not overwritten.
        file_.clear();
    }
    ::close(fd);
}

bool cRunState::Unchanged(const std::string& Key, int Fd, uint64_t Size, uint64_t Hash, bool* Optimized) {
    const cEntry now{settings_, Size, Hash, false};
    auto same = [&](const cEntry& e) {
        // Set whenever an entry is found, even if it does not match: meaningful only when the
        // result is true.
        if (Optimized) *Optimized = e.Optimized;
        return e.Settings == now.Settings && e.Size == Size && e.Hash == Hash;
    };
    if (store_ == eStateStore::RecordFile) {
        const auto at = before_.find(Key);
        return at != before_.end() && same(at->second);
    }
    // An entry takes at most 56 characters: 16 + 20 + 16 + 1 and three spaces. A longer value
    // fails to read and counts as changed.
    char value[128];
    const ssize_t n = ::fgetxattr(Fd, kAttributeName, value, sizeof value);
    if (n < 0) {
        // A file without the attribute is merely one not seen before, so that is not reported.
        if (errno == ENOTSUP) AttributeFailed(errno);
        return false;
    }
    cEntry e;
    return ParseEntry(std::string_view(value, size_t(n)), e) && same(e);
}

std::string cRunState::AttributeValue(uint64_t Size, uint64_t Hash, bool Optimized) const {
    return EntryText({settings_, Size, Hash, Optimized});
}

void cRunState::AttributeFailed(int Errno) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (attributesFailed_) return;
        // Set under the lock so that one thread alone reports; the lock is released first because
        // Tell takes it again.
        attributesFailed_ = true;
    }
    Tell(Errno == ENOTSUP ? std::string("the file system keeps no extended attributes: files there are not remembered")
                          : std::string("cannot remember files in their extended attributes: ") + std::strerror(Errno));
}

void cRunState::Remember(const std::string& Key, int Fd, uint64_t Size, uint64_t Hash, bool Optimized) {
    if (store_ == eStateStore::RecordFile) {
        if (file_.empty()) return;
        std::lock_guard<std::mutex> guard(lock_);
        mine_[Key] = {settings_, Size, Hash, Optimized};
        return;
    }
    const std::string value = AttributeValue(Size, Hash, Optimized);
    if (::fsetxattr(Fd, kAttributeName, value.data(), value.size(), 0) != 0) AttributeFailed(errno);
}

cStatus cRunState::End() {
    tEntries mine;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied in one step, so the slow file work below runs without lock_ and a second End
        // finds nothing to merge.
        mine.swap(mine_);
    }
    if (store_ != eStateStore::RecordFile || file_.empty() || mine.empty()) return {};
    // Reads errno, so it must be called before anything that may change it, such as close.
    auto failed = [&](const std::string& What) {
        const cStatus s(eError::WriteFailed, What + " the state " + file_.string() + ": " + std::strerror(errno));
        Tell(s.Text());
        return s;
    };
    // The record as it is now, locked: runs that end at the same time
    // merge one after the other. A run that locked a record replaced
    // meanwhile locks the new one.
    for (;;) {
        const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return failed("cannot open");
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) {
                const cStatus s = failed("cannot lock");
                ::close(fd);
                return s;
            }
        struct stat held {}, named {};
        // If another run replaced the record while this one waited, the lock is on a file that no
        // longer has the name. Merging into that would lose the other run's entries, so the new
        // file is opened instead.
        if (::fstat(fd, &held) != 0 || ::stat(file_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        tEntries all;
        // A size of 0 is a record just created by the open above.
        if (held.st_size > 0 && !ReadRecord(fd, all)) {
            ::close(fd);
            errno = EINVAL;
            return failed("cannot merge into");
        }
        // This run's entries replace older ones for the same path; entries for other files stay.
        for (auto& [key, entry] : mine) all[key] = entry;
        std::string text = std::string(kRecordHeader) + '\n';
        for (const auto& [key, entry] : all) text += EntryText(entry) + ' ' + EscapePath(key) + '\n';
        cWriteOptions o;
        // Where the record is a symbolic link, the file it points to is replaced and the link
        // stays.
        o.FollowLink = true;
        const cStatus written =
            WriteFileAtomic(file_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, o);
        ::close(fd);  // the lock goes with it, once the new record is in place
        if (!written) Tell("cannot write the state: " + written.Text());
        return written;
    }
}

}  // namespace zopra
