// zopra-cli optimize [options] PATH...: the batch optimization run on files
// and folders, with its report as a table or as JSON lines; or, for "-",
// one GIF from standard input optimized onto standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "ReportJson.h"
#include "ReportText.h"
#include "cBatchRun.h"
#include "cFolderScan.h"
#include "cRunState.h"
#include "mLossyRebuild.h"

namespace zopra::cli {

namespace {

namespace fs = std::filesystem;

enum class eReport { Table, Json };

struct Settings {
    cBatchOptions options;
    bool recursive = false;
    eReport report = eReport::Table;
    std::vector<std::string> paths;
    // Lists of further paths (--files-from), "-" for standard input.
    std::vector<std::string> lists;
    // Whether the names in the lists end with NUL bytes instead of line ends.
    bool nullSeparated = false;
    // Whether the GIF comes on standard input and goes to standard output.
    bool streams = false;
    // --shard K/N: the K-th (from 1) of N shares of the files; 1/1 is all.
    uint64_t shard = 1, shards = 1;
};

int ParseJobs(const std::string& text) {
    uint64_t n = 0;
    if (!ParsePlainNumber(text, uint64_t(std::numeric_limits<int>::max()), n) || n < 1)
        throw UsageError("-j needs a number of files of at least 1, not '" + text + "'");
    return int(n);
}

// --lossy: the largest RGB distance a pixel may move, 1 to kMaxLossyBound.
uint32_t ParseLossyBound(const std::string& text) {
    uint64_t n = 0;
    if (!ParsePlainNumber(text, kMaxLossyBound, n) || n < 1)
        throw UsageError("--lossy needs a distance from 1 to " + std::to_string(kMaxLossyBound) + ", not '" + text + "'");
    return uint32_t(n);
}

// --shard K/N: K from 1 to N.
void ParseShard(const std::string& text, Settings& s) {
    const size_t slash = text.find('/');
    uint64_t k = 0, n = 0;
    constexpr uint64_t kMaxShards = 1ull << 31;
    if (slash == std::string::npos || !ParsePlainNumber(text.substr(0, slash), kMaxShards, k) ||
        !ParsePlainNumber(text.substr(slash + 1), kMaxShards, n) || n < 1 || k < 1 || k > n)
        throw UsageError("--shard needs K/N, the K-th of N shares with K from 1 to N, not '" + text + "'");
    s.shard = k;
    s.shards = n;
}

Settings Parse(const Args& args) {
    Settings s;
    const unsigned cores = std::thread::hardware_concurrency();
    s.options.Jobs = cores > 0 ? int(cores) : 1;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            s.paths.push_back(a);
            continue;
        }
        // The value of an option: "--name=value" or the next argument.
        std::string value;
        auto takeValue = [&](const std::string& name) {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
                value = a.substr(name.size() + 1);
                return true;
            }
            if (a != name) return false;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            value = args[++i];
            return true;
        };
        if (a == "--") {
            optionsEnded = true;
        } else if (takeValue("--method")) {
            if (value == "mbr") s.options.Optimize.Method = MinimumBoundingRectangle;
            else if (value == "diff") s.options.Optimize.Method = FrameDifferencing;
            else if (value == "best") s.options.Optimize.Method = UseBest;
            else if (value == "max") s.options.Optimize.Method = UseMaximum;
            else throw UsageError("--method is mbr, diff, best or max, not '" + value + "'");
        } else if (takeValue("--out")) {
            if (value.empty()) throw UsageError("--out needs a folder");
            s.options.TargetFolder = value;
        } else if (takeValue("--backup")) {
            if (value.empty()) throw UsageError("--backup needs a folder");
            s.options.BackupFolder = value;
        } else if (takeValue("--jobs") || takeValue("-j")) {
            s.options.Jobs = ParseJobs(value);
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            s.options.Jobs = ParseJobs(a.substr(2));
        } else if (takeValue("--memory-budget")) {
            s.options.MemoryBudget = ParseMemoryBudget(value);
        } else if (a == "-r" || a == "--recursive") {
            s.recursive = true;
        } else if (a == "--follow-links") {
            s.options.FollowLinks = true;
        } else if (a == "--no-second-palette") {
            s.options.Optimize.SecondPaletteOptimization = false;
        } else if (a == "--keep-interlace") {
            s.options.Optimize.DisableInterlacing = false;
        } else if (a == "--remove-comments") {
            s.options.Optimize.RemoveComments = true;
        } else if (takeValue("--lossy")) {
            s.options.LossyBound = ParseLossyBound(value);
        } else if (a == "--lzw-compat") {
            s.options.LzwCompat = true;
        } else if (a == "--dry-run") {
            s.options.DryRun = true;
        } else if (a == "--no-verify") {
            s.options.Verify = false;
        } else if (takeValue("--report")) {
            if (value == "table") s.report = eReport::Table;
            else if (value == "json") s.report = eReport::Json;
            else throw UsageError("--report is table or json, not '" + value + "'");
        } else if (takeValue("--files-from")) {
            if (value.empty()) throw UsageError("--files-from needs a file (- for standard input)");
            s.lists.push_back(value);
        } else if (a == "-0" || a == "--null") {
            s.nullSeparated = true;
        } else if (takeValue("--state")) {
            if (value.empty()) throw UsageError("--state needs a file, or xattr");
            if (value == "-") throw UsageError("--state needs a file it can lock and replace, not -");
            s.options.State = std::make_shared<cRunState>(value);
        } else if (takeValue("--shard")) {
            ParseShard(value, s);
        } else {
            throw UsageError("unknown option '" + a + "'");
        }
    }
    if (s.paths.empty() && s.lists.empty()) throw UsageError("optimize needs at least one file or folder");
    if (!s.options.TargetFolder.empty() && !s.options.BackupFolder.empty())
        throw UsageError("--backup applies only when the originals are replaced, not with --out");
    if (s.nullSeparated && s.lists.empty()) throw UsageError("-0 applies to the names of --files-from");
    if (std::count(s.lists.begin(), s.lists.end(), "-") > 1)
        throw UsageError("standard input can be read only once: --files-from - is given twice");
    s.streams = std::find(s.paths.begin(), s.paths.end(), "-") != s.paths.end();
    if (s.streams) {
        // Standard input holds the one GIF and standard output its result:
        // nothing else can come or go there.
        if (s.paths.size() > 1 || !s.lists.empty())
            throw UsageError("- (standard input) is the only file of its run: it cannot be mixed with other files");
        if (!s.options.TargetFolder.empty()) throw UsageError("--out does not apply to -: the result goes to standard output");
        if (!s.options.BackupFolder.empty()) throw UsageError("--backup does not apply to -: nothing is replaced");
        if (s.options.DryRun) throw UsageError("--dry-run does not apply to -: standard output carries the result");
        if (s.report == eReport::Json) throw UsageError("--report json does not apply to -: standard output carries the GIF");
        if (s.shards > 1) throw UsageError("--shard does not apply to -: it is one file");
        if (s.options.State) throw UsageError("--state does not apply to -: there is no file to remember");
    }
    return s;
}

// The files of the run, kept small for long lists and folders of many
// files: the names one after another in one text, and per file where its
// name lies in it and the folder (named on the command line or in a list)
// it was found in, if any.
class cFileList : public iBatchFiles {
public:
    void AddFile(std::string_view File) { entries_.push_back({kNoFolder, uint32_t(File.size()), Append(File), 0}); }
    void AddFolder(const fs::path& Folder, const cFolderScan& Scan) {
        roots_.push_back(Folder);
        const auto root = uint32_t(roots_.size() - 1);
        const auto base = uint32_t(folders_.size());
        folders_.insert(folders_.end(), Scan.Folders().begin(), Scan.Folders().end());
        entries_.reserve(entries_.size() + Scan.Files().size());
        for (const cFoundFile& f : Scan.Files())
            entries_.push_back({root, uint32_t(f.Path.size()), Append(f.Path), base + f.Folder + 1});
    }
    // Gives back the room that growing left unused.
    void Done() {
        text_.shrink_to_fit();
        entries_.shrink_to_fit();
        folders_.shrink_to_fit();
    }
    size_t Count() const override { return entries_.size(); }
    cBatchFile At(size_t Index) const override {
        const cEntry& e = entries_[Index];
        const std::string_view name(text_.data() + e.Offset, e.Length);
        if (e.Folder == kNoFolder) {
            fs::path file(name);
            fs::path base = file.filename();
            return {std::move(file), std::move(base)};
        }
        // A file of the folder itself goes by its name (an empty Name).
        const bool inFolder = name.find('/') == std::string_view::npos;
        cBatchFile file{roots_[e.Folder] / name, inFolder ? fs::path() : fs::path(name)};
        if (e.Scanned > 0) {
            // Run only while its path still leads into the folder it was
            // found in.
            file.FolderKnown = true;
            file.FolderDevice = folders_[e.Scanned - 1].Device;
            file.FolderInode = folders_[e.Scanned - 1].Inode;
        }
        return file;
    }
    // A file named twice (directly and through its folder, say) is done
    // once: the files whose canonical paths are those of files before them
    // are left out. A symbolic link to a file counts as the file it names
    // only when links are followed; otherwise it is a name of its own (the
    // run leaves it alone), so that the file itself is never dropped for it.
    void DropRepeats(bool FollowLinks) {
        std::map<std::string, std::string> folders;  // a folder as given: canonical, empty when there is none
        std::vector<std::pair<std::array<uint64_t, 2>, size_t>> keys(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            const fs::path file = At(i).Input;
            std::string canonical;
            struct stat st {};
            // Only a link's own path differs from the file's: anything
            // else is its canonical folder and its name.
            const bool exists = ::lstat(file.c_str(), &st) == 0;
            if (exists && (!S_ISLNK(st.st_mode) || !FollowLinks) && !file.filename().empty()) {
                const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
                auto [at, added] = folders.try_emplace(parent.native());
                if (added) {
                    std::error_code ec;
                    const fs::path folder = fs::canonical(parent, ec);
                    if (!ec) at->second = folder.native();
                }
                if (!at->second.empty()) canonical = (fs::path(at->second) / file.filename()).native();
            }
            if (canonical.empty()) {
                std::error_code ec;
                const fs::path weak = fs::weakly_canonical(file, ec);
                canonical = ec ? file.native() : weak.native();
            }
            // Two hashes of it: distinct files taken as one would need
            // both to agree.
            uint64_t fnv = 14695981039346656037ull;
            for (const char c : canonical) fnv = (fnv ^ uint8_t(c)) * 1099511628211ull;
            keys[i] = {{uint64_t(std::hash<std::string>{}(canonical)), fnv}, i};
        }
        std::sort(keys.begin(), keys.end());
        std::vector<bool> repeated(entries_.size(), false);
        for (size_t k = 1; k < keys.size(); ++k)
            if (keys[k].first == keys[k - 1].first) repeated[keys[k].second] = true;
        keys = {};
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (repeated[i]) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.resize(kept);
        entries_.shrink_to_fit();
    }
    // Keeps the K-th (from 1) of N shares of the files. A file's share
    // follows from its name alone (below the folder it was found in, or as
    // named), so that runs on several machines, each listing the same
    // folder wherever it is mounted, split it among themselves without
    // talking to each other: FNV-1a (64 bits) of the name's bytes, modulo N.
    void KeepShard(uint64_t K, uint64_t N) {
        if (N <= 1) return;
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const cEntry& e = entries_[i];
            uint64_t hash = 14695981039346656037ull;
            for (uint64_t c = 0; c < e.Length; ++c) hash = (hash ^ uint8_t(text_[e.Offset + c])) * 1099511628211ull;
            if (hash % N != K - 1) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.resize(kept);
    }

private:
    static constexpr uint32_t kNoFolder = ~uint32_t(0);
    struct cEntry {
        uint32_t Folder;   // in roots_; kNoFolder: the name is the file's path
        uint32_t Length;   // of the name
        uint64_t Offset;   // of the name in text_: the path below the folder, or the file's path
        uint32_t Scanned;  // 1 + the folder it was found in, in folders_; 0: named itself
    };
    uint64_t Append(std::string_view Name) {
        const uint64_t at = text_.size();
        text_.append(Name);
        return at;
    }
    std::vector<fs::path> roots_;
    std::vector<cFolderIdentity> folders_;
    std::vector<cEntry> entries_;
    std::string text_;
};

// The files a folder argument names: its regular files ending in ".gif" in
// any letter case, and links to such files, which the run leaves alone
// unless --follow-links is given (with -r also those of its sub-folders,
// entering links to folders outside it only with --follow-links), by name. A folder
// that cannot be listed is reported and fails the run; the folders in
// LeaveOut (where backups and results go) are not sources.
void AddFolder(const fs::path& folder, bool recursive, bool followLinks, const std::vector<fs::path>& leaveOut,
               cFileList& files, bool& ok) {
    cFolderScan scan;
    scan.Recursive(recursive);
    scan.FollowLinks(followLinks);
    scan.LeaveOut(leaveOut);
    scan.Scan(folder, "*");
    for (const cScanError& e : scan.Errors()) {
        ReportFileError(e.Folder.string(), "cannot list the folder: " + e.Message);
        ok = false;
    }
    files.AddFolder(folder, scan);
}

// Prints the report in the order of the files as soon as each is known (a
// table row, or a JSON line), and a progress line on stderr when it is a
// terminal. Only the results still waiting for an earlier file are kept.
// A stop asked for through the token reaches the files under way too.
class ReportObserver : public iBatchObserver {
public:
    ReportObserver(const cFileList& files, eReport format, size_t nameWidth, const cStopToken* stop)
        : files_(files), format_(format), nameWidth_(nameWidth), stop_(stop), progress_(isatty(STDERR_FILENO) == 1) {}

    void FileStarted(size_t index) override {
        running_.emplace(index, std::chrono::steady_clock::now());
        ShowProgress();
    }
    void FileFinished(size_t index, const cFileResult& result, int64_t) override {
        double seconds = 0;
        if (const auto started = running_.find(index); started != running_.end()) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started->second).count();
            running_.erase(started);
        }
        indicators_.erase(index);
        if ((result.Outcome != eFileOutcome::Optimized && result.Outcome != eFileOutcome::Skipped) || result.NoteIsError)
            failed_ = true;
        waiting_.emplace(index, std::make_pair(result, seconds));
        ++finished_;
        ClearProgress();
        for (auto first = waiting_.begin(); first != waiting_.end() && first->first == printed_;
             first = waiting_.erase(first))
            Print(printed_++, first->second.first, first->second.second);
        std::fflush(stdout);
        ShowProgress();
    }
    const cStopToken* StopToken() override { return stop_; }
    iProgress* FileProgress(size_t index) override {
        if (!stop_) return nullptr;
        return &indicators_.try_emplace(index, *stop_).first->second;
    }
    void Finish() { ClearProgress(); }
    // Whether a file failed, or was left without a result.
    bool AnyFailed() const { return failed_ || finished_ < files_.Count(); }

    void PrintHeader() const {
        if (format_ == eReport::Table)
            std::printf("%-*s  %10s %10s %8s\n", int(nameWidth_), "File", "Original", "Optimized", "Saved");
    }

private:
    // A file's indicator: it only carries the stop token.
    class cStoppable : public cProgress {
    public:
        explicit cStoppable(const cStopToken& Token) : token_(Token) {}
        const cStopToken* StopToken() const noexcept override { return &token_; }

    private:
        const cStopToken& token_;
    };

    void Print(size_t i, const cFileResult& r, double seconds) const {
        const std::string path = files_.At(i).Input.string();
        if (format_ == eReport::Json) {
            std::printf("%s\n", ReportJsonLine(path, r, seconds).c_str());
        } else {
            const std::string original = r.OriginalSizeKnown ? SizeText(r.OriginalSize) : RightAligned("-", 10);
            const std::string name = DisplayName(path);
            std::printf("%-*s  %s %s %s", int(nameWidth_), name.c_str(), original.c_str(),
                        RightAligned(r.OptimizedText(), 10).c_str(), RightAligned(r.SavedText(), 8).c_str());
            if (r.Outcome == eFileOutcome::Failed) std::printf("  %s", DisplayName(r.Reason).c_str());
            if (r.Outcome == eFileOutcome::Optimized && r.Lossy) std::printf("  lossy");
            std::printf("\n");
        }
        if (r.Outcome == eFileOutcome::Failed) {
            std::fflush(stdout);
            ReportFileError(path, r.Detail.empty() ? r.Reason : r.Reason + ": " + r.Detail);
        }
        if (!r.Note.empty()) {
            std::fflush(stdout);
            ReportFileError(path, r.Note);
        }
    }
    void ShowProgress() const {
        if (!progress_ || running_.empty()) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", finished_ + 1, files_.Count(),
                     DisplayName(files_.At(running_.begin()->first).Input.string()).c_str());
        std::fflush(stderr);
    }
    void ClearProgress() const {
        if (!progress_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    const cFileList& files_;
    eReport format_;
    std::map<size_t, std::pair<cFileResult, double>> waiting_;
    std::map<size_t, std::chrono::steady_clock::time_point> running_;
    std::map<size_t, cStoppable> indicators_;
    size_t printed_ = 0;
    size_t finished_ = 0;
    size_t nameWidth_;
    const cStopToken* stop_;
    bool progress_;
    bool failed_ = false;
};

std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}

// The indicator of the one file of "optimize -": it carries the stop token.
class cStreamProgress : public cProgress {
public:
    explicit cStreamProgress(const cStopToken& Token) : token_(Token) {}
    const cStopToken* StopToken() const noexcept override { return &token_; }

private:
    const cStopToken& token_;
};

// optimize -: the GIF on standard input, its result (or, when none is
// smaller, the input as it came) on standard output; nothing is written
// there when the file fails or the run is interrupted.
int OptimizeStream(const Settings& s) {
    RefuseTerminalOutput();
    const uint64_t budget = s.options.MemoryBudget > 0 ? s.options.MemoryBudget : cMemoryBudget::DefaultTotal();
    // An interrupt while the input comes ends the program as usual: a
    // blocked read could not see a stop asked for.
    std::vector<uint8_t> original;
    std::string why;
    if (!ReadStandardInput(budget, original, why)) {
        ReportFileError("-", why);
        return kExitFailed;
    }
    cInterruptWatch interrupt;
    cBatchOptions options = s.options;
    options.MemoryBudget = budget;
    const cBatchRun run(options);
    cStreamProgress progress(interrupt.Token());
    std::vector<uint8_t> result;
    const cFileResult r = run.OptimizeBytes(original, result, &progress);
    if (r.Outcome == eFileOutcome::NotProcessed || interrupt.Interrupted()) {
        ReportFileError("-", "interrupted; nothing was written");
        return kExitInterrupted;
    }
    if (r.Outcome == eFileOutcome::Failed) {
        ReportFileError("-", r.Detail.empty() ? r.Reason : r.Reason + ": " + r.Detail);
        return kExitFailed;
    }
    const std::span<const uint8_t> chosen = r.Outcome == eFileOutcome::Optimized ? std::span<const uint8_t>(result)
                                                                                 : std::span<const uint8_t>(original);
    if (!WriteStandardOutput(chosen, why)) {
        ReportFileError("-", why);
        return kExitFailed;
    }
    return kExitOk;
}

// Adds what a path names to the run: a folder's GIF files, or the file.
// Something that is not there is reported and fails the run.
void AddPath(const std::string& p, const Settings& s, const cBatchRun& run, const std::vector<fs::path>& leaveOut,
             cFileList& files, bool& ok) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
        // A backup or target folder that is this folder stops the run
        // before anything is done.
        if (const std::string invalid = run.Validate(p); !invalid.empty()) throw ArgumentError(invalid);
        AddFolder(p, s.recursive, s.options.FollowLinks, leaveOut, files, ok);
    } else if (fs::exists(st) || fs::is_symlink(p, ec)) {
        // A link is listed whatever it leads to: the run reports it.
        files.AddFile(p);
    } else {
        ReportFileError(p, "no such file or folder");
        ok = false;
    }
}

// Adds the paths a list names (--files-from): one a line, or each ended by
// a NUL byte, taken as they are (no patterns, no blanks trimmed); empty
// names are passed over. Read a piece at a time, so that a long list costs
// only what its files cost the run.
void AddList(const std::string& list, const Settings& s, const cBatchRun& run, const std::vector<fs::path>& leaveOut,
             cFileList& files, bool& ok) {
    const bool standardInput = IsStandardStream(list);
    std::FILE* in = standardInput ? stdin : std::fopen(list.c_str(), "rbe");
    if (!in) throw ArgumentError("cannot read the list " + list + ": " + std::strerror(errno));
    const int end = s.nullSeparated ? '\0' : '\n';
    char* line = nullptr;
    size_t room = 0;
    errno = 0;
    for (ssize_t got; (got = ::getdelim(&line, &room, end, in)) >= 0; errno = 0) {
        std::string_view name(line, size_t(got));
        if (!name.empty() && name.back() == char(end)) name.remove_suffix(1);
        if (name.empty()) continue;
        if (name.find('\0') != std::string_view::npos) {
            ReportFileError(list, "a name holds a NUL byte (names ended by NUL bytes need -0)");
            ok = false;
            continue;
        }
        AddPath(std::string(name), s, run, leaveOut, files, ok);
    }
    const int readError = std::ferror(in) ? errno : 0;
    std::free(line);
    if (!standardInput) std::fclose(in);
    if (readError != 0) throw ArgumentError("cannot read the list " + list + ": " + std::strerror(readError));
}

int CmdOptimize(const Args& args) {
    const Settings s = Parse(args);
    if (s.streams) return OptimizeStream(s);
    cBatchRun run(s.options);
    if (const std::string invalid = run.Validate(); !invalid.empty()) throw ArgumentError(invalid);

    // Where results and backups go is never a source, even inside one.
    const std::vector<fs::path> leaveOut{s.options.TargetFolder, s.options.BackupFolder};

    int rc = kExitOk;
    bool ok = true;
    cFileList files;
    for (const auto& p : s.paths) AddPath(p, s, run, leaveOut, files, ok);
    for (const auto& list : s.lists) AddList(list, s, run, leaveOut, files, ok);
    if (!ok) rc = kExitFailed;
    // Repeats first: every machine then keeps the same one of a file's names.
    files.DropRepeats(s.options.FollowLinks);
    files.KeepShard(s.shard, s.shards);
    files.Done();

    size_t nameWidth = 4;
    if (s.report == eReport::Table)
        for (size_t i = 0; i < files.Count(); ++i)
            nameWidth = std::max(nameWidth, DisplayName(files.At(i).Input.string()).size());
    // From here on SIGINT and SIGTERM stop the run cleanly (the watch
    // starts before the run's threads, which leave these signals to it);
    // before, while nothing is written, they end the program as usual.
    cInterruptWatch interrupt;
    ReportObserver report(files, s.report, nameWidth, &interrupt.Token());
    report.PrintHeader();
    run.RunEach(files, report);
    report.Finish();

    if (report.AnyFailed()) rc = kExitFailed;
    if (s.options.State) {
        if (const std::string problem = s.options.State->Problem(); !problem.empty()) {
            std::fflush(stdout);
            std::cerr << "zopra-cli optimize: --state: " << problem << "\n";
        }
    }
    if (s.report == eReport::Table)
        std::printf("Saved: %s%s\n", SavedBytesText(run.SavedTotal(), UserLocale()).c_str(),
                    s.options.DryRun ? " (dry run: no file written)" : "");
    // The report is out before the watch ends: a signal that comes after
    // it has its usual effect.
    std::fflush(stdout);
    if (interrupt.Interrupted()) {
        std::cerr << "zopra-cli optimize: interrupted: the files not reported were left as they were\n";
        return kExitInterrupted;
    }
    return rc;
}

const CommandRegistration kRegistration{
    "optimize",
    "optimize [OPTIONS] PATH...  make GIF files (or a folder's *.gif) smaller without changing how they play\n"
    "  optimize [OPTIONS] -   the same for one GIF from standard input to standard output:\n"
    "      --method mbr|diff|best|max  frame optimization (default mbr; best tries both;\n"
    "                               max also searches further encodings: smallest codes,\n"
    "                               255-byte blocks, full string tables kept or cleared\n"
    "                               where that codes shorter)\n"
    "      --lzw-compat             with max: cap string tables at 4,093 entries and clear\n"
    "                               them when full, for old decoders (kept full tables and\n"
    "                               code sizes below the colour table's are valid GIF)\n"
    "      --lossy E                also allow small colour changes (off by default): a result\n"
    "                               may be an animation rebuilt so that no pixel of any picture\n"
    "                               it shows moves farther than E from the original's, E from\n"
    "                               1 to 442 measured as RGB distance (Euclidean, 0-255 per\n"
    "                               channel: the square root of the summed squared differences\n"
    "                               of red, green and blue). Every pixel of every picture is\n"
    "                               checked against E, and timing and loop count exactly, even\n"
    "                               with --no-verify; the report marks such files \"lossy\"\n"
    "      --no-second-palette      skip the second palette optimization\n"
    "      --keep-interlace         keep interlaced frames interlaced\n"
    "      --remove-comments        drop the comment extensions (without it they are kept,\n"
    "                               with the frames they came before, or at the end)\n"
    "      --out DIR                write results into DIR instead of replacing the originals\n"
    "      --backup DIR             copy each original into DIR before replacing it\n"
    "      -r, --recursive          include the folders' sub-folders (symbolic links to\n"
    "                               folders outside the folder given are not entered)\n"
    "      --follow-links           optimize the files that symbolic links name, in their\n"
    "                               own folders (the links stay links; without it such\n"
    "                               files are left alone), and with -r enter links to\n"
    "                               folders outside the folder given too\n"
    "      -j, --jobs N             files at the same time (default: the number of cores)\n"
    "      --memory-budget MB       memory the files under way share (default: half the machine's)\n"
    "      --dry-run                report without writing any file\n"
    "      --state FILE|xattr       remember each file's outcome (in the record FILE, or in\n"
    "                               the extended attribute user.zopra.state of each file), and\n"
    "                               pass over, read and hashed but not decoded, the files\n"
    "                               unchanged since a run with the same settings (status\n"
    "                               skipped); off by default\n"
    "      --no-verify              keep results without playing them against the originals\n"
    "      --report table|json      the report on standard output: a table (the default), or\n"
    "                               one JSON object per file and line (fields: path, status,\n"
    "                               original_bytes, result_bytes, method, error, seconds)\n"
    "      --files-from FILE        also the paths FILE names, one a line (- for standard input)\n"
    "      -0, --null               with --files-from: the names end with NUL bytes, not line ends\n"
    "      --shard K/N              only the K-th of N shares of the files (K from 1 to N): each\n"
    "                               file's share follows from its path below the folder given\n"
    "                               (or as named), so N runs, on any machines, split one list\n"
    "  PATH - alone: optimize the GIF on standard input onto standard output (the input as it\n"
    "  came when nothing is smaller; nothing on failure); not with --out, --backup, --dry-run\n"
    "  or --report json\n"
    "  exit status: 0 every file optimized or skipped, 1 a file failed, 2 usage error,\n"
    "  130 interrupted (SIGINT or SIGTERM: no further file starts, files under way are left\n"
    "  as they were, a second signal ends at once)",
    CmdOptimize};

}  // namespace

}  // namespace zopra::cli
