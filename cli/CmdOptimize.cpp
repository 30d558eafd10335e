// zopra-cli optimize [options] PATH...: the batch optimization run on files
// and folders, with its report as a table.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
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
    // With -r: also enter symbolic links to folders outside the folder given.
    bool followLinks = false;
    std::vector<std::string> paths;
};

int ParseJobs(const std::string& text) {
    size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < 1) throw UsageError("-j needs a number of files of at least 1, not '" + text + "'");
    return n;
}

// --lossy: the largest RGB distance a pixel may move, 1 to kMaxLossyBound.
uint32_t ParseLossyBound(const std::string& text) {
    size_t used = 0;
    unsigned long n = 0;
    try {
        if (!text.empty() && text[0] != '-') n = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < 1 || n > kMaxLossyBound)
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
            s.followLinks = true;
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

// The files a folder argument names: its regular files ending in ".gif" in
// any letter case (with -r also those of its sub-folders, entering links to
// folders outside it only with --follow-links), by name. A folder
// that cannot be listed is reported and fails the run; the folders in
// LeaveOut (where backups and results go) are not sources.
void AddFolder(const fs::path& folder, bool recursive, bool followLinks, const std::vector<fs::path>& leaveOut,
               std::vector<cBatchFile>& files, bool& ok) {
    cFolderScan scan;
    scan.Recursive(recursive);
    scan.FollowLinks(followLinks);
    scan.LeaveOut(leaveOut);
    scan.Scan(folder, "*");
    for (const cScanError& e : scan.Errors()) {
        ReportFileError(e.Folder.string(), "cannot list the folder: " + e.Message);
        ok = false;
    }
    for (const cFoundFile& f : scan.Files()) files.push_back({folder / f.Path, f.Path});
}

// Prints the report rows in the order of the files as soon as they are
// known, and a progress line on stderr when it is a terminal.
class TableObserver : public iBatchObserver {
public:
    TableObserver(const std::vector<cBatchFile>& files, size_t nameWidth)
        : files_(files), results_(files.size()), done_(files.size(), false), nameWidth_(nameWidth),
          progress_(isatty(STDERR_FILENO) == 1) {}

    void FileStarted(size_t index) override {
        running_.insert(index);
        ShowProgress();
    }
    void FileFinished(size_t index, const cFileResult& result, int64_t) override {
        running_.erase(index);
        results_[index] = result;
        done_[index] = true;
        ++finished_;
        ClearProgress();
        while (printed_ < files_.size() && done_[printed_]) PrintRow(printed_++);
        std::fflush(stdout);
        ShowProgress();
    }
    void Finish() { ClearProgress(); }

    void PrintHeader() const {
        std::printf("%-*s  %10s %10s %8s\n", int(nameWidth_), "File", "Original", "Optimized", "Saved");
    }

private:
    void PrintRow(size_t i) const {
        const cFileResult& r = results_[i];
        const std::string original = r.OriginalSizeKnown ? SizeText(r.OriginalSize) : RightAligned("-", 10);
        const std::string name = DisplayName(files_[i].Input.string());
        std::printf("%-*s  %s %s %s", int(nameWidth_), name.c_str(), original.c_str(),
                    RightAligned(r.OptimizedText(), 10).c_str(), RightAligned(r.SavedText(), 8).c_str());
        if (r.Outcome == eFileOutcome::Failed) std::printf("  %s", DisplayName(r.Reason).c_str());
        if (r.Outcome == eFileOutcome::Optimized && r.Lossy) std::printf("  lossy");
        std::printf("\n");
        if (r.Outcome == eFileOutcome::Failed) {
            std::fflush(stdout);
            ReportFileError(files_[i].Input.string(), r.Detail.empty() ? r.Reason : r.Reason + ": " + r.Detail);
        }
        if (!r.Note.empty()) {
            std::fflush(stdout);
            ReportFileError(files_[i].Input.string(), r.Note);
        }
    }
    void ShowProgress() const {
        if (!progress_ || running_.empty()) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", finished_ + 1, files_.size(),
                     DisplayName(files_[*running_.begin()].Input.string()).c_str());
        std::fflush(stderr);
    }
    void ClearProgress() const {
        if (!progress_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    const std::vector<cBatchFile>& files_;
    std::vector<cFileResult> results_;
    std::vector<bool> done_;
    std::set<size_t> running_;
    size_t printed_ = 0;
    size_t finished_ = 0;
    size_t nameWidth_;
    bool progress_;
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
    std::vector<cBatchFile> files;
    for (const auto& p : s.paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (fs::is_directory(st)) {
            // A backup or target folder that is this folder stops the run
            // before anything is done.
            if (const std::string invalid = run.Validate(p); !invalid.empty()) throw ArgumentError(invalid);
            AddFolder(p, s.recursive, s.followLinks, leaveOut, files, ok);
        } else if (fs::exists(st)) {
            files.push_back({p, fs::path(p).filename()});
        } else {
            ReportFileError(p, "no such file or folder");
            ok = false;
        }
    }
    if (!ok) rc = kExitFailed;

    // A file named twice (directly and through its folder, say) is done once.
    std::set<fs::path> seen;
    std::vector<cBatchFile> unique;
    for (auto& f : files) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(f.Input, ec);
        if (ec) key = f.Input;
        if (seen.insert(key).second) unique.push_back(std::move(f));
    }
    files = std::move(unique);

    size_t nameWidth = 4;
    for (const auto& f : files) nameWidth = std::max(nameWidth, DisplayName(f.Input.string()).size());
    TableObserver table(files, nameWidth);
    table.PrintHeader();
    const std::vector<cFileResult> results = run.Run(files, &table);
    table.Finish();

    for (const auto& r : results)
        if ((r.Outcome != eFileOutcome::Optimized && r.Outcome != eFileOutcome::Skipped) || r.NoteIsError) rc = kExitFailed;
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
    "      --remove-comments        empty the comment lists\n"
    "      --out DIR                write results into DIR instead of replacing the originals\n"
    "      --backup DIR             copy each original into DIR before replacing it\n"
    "      -r                       include the folders' sub-folders (symbolic links to\n"
    "                               folders outside the folder given are not entered)\n"
    "      --follow-links           with -r, enter symbolic links to folders outside too\n"
    "      -j N                     files at the same time (default: the number of cores)\n"
    "      --memory-budget MB       memory the files under way share (default: half the machine's)\n"
    "      --dry-run                report without writing any file\n"
    "      --no-verify              keep results without playing them against the originals",
    CmdOptimize};

}  // namespace

}  // namespace zopra::cli
