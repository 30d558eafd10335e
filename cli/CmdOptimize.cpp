// zopra-cli optimize [options] PATH...: the batch optimization run on files
// and folders, with its report as a table.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "ReportText.h"
#include "cBatchRun.h"
#include "cFolderScan.h"
#include "mLossyRebuild.h"

namespace zopra::cli {

namespace {

namespace fs = std::filesystem;

struct Settings {
    cBatchOptions options;
    bool recursive = false;
    std::vector<std::string> paths;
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
        } else {
            throw UsageError("unknown option '" + a + "'");
        }
    }
    if (s.paths.empty()) throw UsageError("optimize needs at least one file or folder");
    if (!s.options.TargetFolder.empty() && !s.options.BackupFolder.empty())
        throw UsageError("--backup applies only when the originals are replaced, not with --out");
    return s;
}

// The files of the run, kept small for folders of many files: each by the
// folder or file named on the command line and its path below that folder.
class cFileList : public iBatchFiles {
public:
    void AddFile(const fs::path& File) {
        roots_.push_back(File);
        entries_.push_back({uint32_t(roots_.size() - 1), {}, 0});
    }
    void AddFolder(const fs::path& Folder, const cFolderScan& Scan) {
        roots_.push_back(Folder);
        const auto base = uint32_t(folders_.size());
        folders_.insert(folders_.end(), Scan.Folders().begin(), Scan.Folders().end());
        entries_.reserve(entries_.size() + Scan.Files().size());
        for (const cFoundFile& f : Scan.Files())
            entries_.push_back({uint32_t(roots_.size() - 1), f.Path, base + f.Folder + 1});
    }
    size_t Count() const override { return entries_.size(); }
    cBatchFile At(size_t Index) const override {
        const cEntry& e = entries_[Index];
        const fs::path& root = roots_[e.Root];
        if (e.Below.empty()) return {root, root.filename()};
        // A file of the folder itself goes by its name (an empty Name).
        const bool inFolder = e.Below.find('/') == std::string::npos;
        cBatchFile file{root / e.Below, inFolder ? fs::path() : fs::path(e.Below)};
        if (e.Folder > 0) {
            // Run only while its path still leads into the folder it was
            // found in.
            file.FolderKnown = true;
            file.FolderDevice = folders_[e.Folder - 1].Device;
            file.FolderInode = folders_[e.Folder - 1].Inode;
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

private:
    struct cEntry {
        uint32_t Root;      // in roots_
        std::string Below;  // its path below the folder; empty: the root is the file
        uint32_t Folder;    // 1 + its folder in folders_; 0: not found by a scan
    };
    std::vector<fs::path> roots_;
    std::vector<cFolderIdentity> folders_;
    std::vector<cEntry> entries_;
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

// Prints the report rows in the order of the files as soon as they are
// known, and a progress line on stderr when it is a terminal. Only the
// rows still waiting for an earlier file are kept.
class TableObserver : public iBatchObserver {
public:
    TableObserver(const cFileList& files, size_t nameWidth)
        : files_(files), nameWidth_(nameWidth), progress_(isatty(STDERR_FILENO) == 1) {}

    void FileStarted(size_t index) override {
        running_.insert(index);
        ShowProgress();
    }
    void FileFinished(size_t index, const cFileResult& result, int64_t) override {
        running_.erase(index);
        if ((result.Outcome != eFileOutcome::Optimized && result.Outcome != eFileOutcome::Skipped) || result.NoteIsError)
            failed_ = true;
        waiting_.emplace(index, result);
        ++finished_;
        ClearProgress();
        for (auto first = waiting_.begin(); first != waiting_.end() && first->first == printed_;
             first = waiting_.erase(first))
            PrintRow(printed_++, first->second);
        std::fflush(stdout);
        ShowProgress();
    }
    void Finish() { ClearProgress(); }
    // Whether a file failed, or was left without a result.
    bool AnyFailed() const { return failed_ || finished_ < files_.Count(); }

    void PrintHeader() const {
        std::printf("%-*s  %10s %10s %8s\n", int(nameWidth_), "File", "Original", "Optimized", "Saved");
    }

private:
    void PrintRow(size_t i, const cFileResult& r) const {
        const std::string original = r.OriginalSizeKnown ? SizeText(r.OriginalSize) : RightAligned("-", 10);
        const std::string path = files_.At(i).Input.string();
        const std::string name = DisplayName(path);
        std::printf("%-*s  %s %s %s", int(nameWidth_), name.c_str(), original.c_str(),
                    RightAligned(r.OptimizedText(), 10).c_str(), RightAligned(r.SavedText(), 8).c_str());
        if (r.Outcome == eFileOutcome::Failed) std::printf("  %s", DisplayName(r.Reason).c_str());
        if (r.Outcome == eFileOutcome::Optimized && r.Lossy) std::printf("  lossy");
        std::printf("\n");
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
                     DisplayName(files_.At(*running_.begin()).Input.string()).c_str());
        std::fflush(stderr);
    }
    void ClearProgress() const {
        if (!progress_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    const cFileList& files_;
    std::map<size_t, cFileResult> waiting_;
    std::set<size_t> running_;
    size_t printed_ = 0;
    size_t finished_ = 0;
    size_t nameWidth_;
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

int CmdOptimize(const Args& args) {
    const Settings s = Parse(args);
    cBatchRun run(s.options);
    if (const std::string invalid = run.Validate(); !invalid.empty()) throw ArgumentError(invalid);

    // Where results and backups go is never a source, even inside one.
    const std::vector<fs::path> leaveOut{s.options.TargetFolder, s.options.BackupFolder};

    int rc = kExitOk;
    bool ok = true;
    cFileList files;
    for (const auto& p : s.paths) {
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
    if (!ok) rc = kExitFailed;
    files.DropRepeats(s.options.FollowLinks);

    size_t nameWidth = 4;
    for (size_t i = 0; i < files.Count(); ++i)
        nameWidth = std::max(nameWidth, DisplayName(files.At(i).Input.string()).size());
    TableObserver table(files, nameWidth);
    table.PrintHeader();
    run.RunEach(files, table);
    table.Finish();

    if (table.AnyFailed()) rc = kExitFailed;
    std::printf("Saved: %s%s\n", SavedBytesText(run.SavedTotal(), UserLocale()).c_str(),
                s.options.DryRun ? " (dry run: no file written)" : "");
    return rc;
}

const CommandRegistration kRegistration{
    "optimize",
    "optimize [OPTIONS] PATH...  make GIF files (or a folder's *.gif) smaller without changing how they play:\n"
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
    "      -r                       include the folders' sub-folders (symbolic links to\n"
    "                               folders outside the folder given are not entered)\n"
    "      --follow-links           optimize the files that symbolic links name, in their\n"
    "                               own folders (the links stay links; without it such\n"
    "                               files are left alone), and with -r enter links to\n"
    "                               folders outside the folder given too\n"
    "      -j N                     files at the same time (default: the number of cores)\n"
    "      --memory-budget MB       memory the files under way share (default: half the machine's)\n"
    "      --dry-run                report without writing any file\n"
    "      --no-verify              keep results without playing them against the originals",
    CmdOptimize};

}  // namespace

}  // namespace zopra::cli
