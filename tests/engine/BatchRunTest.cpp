// The batch run: outcomes and report texts, destinations and backups, files
// that must never be written onto themselves or each other, "Use best",
// results that play differently, failed writes, parallel runs, and the
// report's number formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "../oracle/Corpus.h"
#include "AtomicFile.h"
#include "EngineTestUtil.h"
#include "GIFComments.h"
#include "ReportText.h"
#include "cBatchRun.h"
#include "cGIFPlayer.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::FramePlan;
using test::GifPlan;
using test::Listing;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A palette to spare: the test pipeline can make it smaller.
std::vector<uint8_t> Roomy() { return test::GreyAnimation(256); }
// Nothing to spare.
std::vector<uint8_t> Tight() { return test::GreyAnimation(2); }
std::vector<uint8_t> Damaged() {
    std::vector<uint8_t> b = Roomy();
    b.resize(b.size() - 12);  // cut inside the last image's data
    return b;
}
std::vector<uint8_t> NotGif() { return {'h', 'e', 'l', 'l', 'o'}; }


struct Sample {
    const char* name;
    std::vector<uint8_t> (*make)();
    eFileOutcome outcome;
    const char* reason;  // the failure's reason, or nullptr
    eError failure;
};
const Sample kSamples[] = {
    {"shrink.gif", Roomy, eFileOutcome::Optimized, nullptr, eError::None},
    {"tight.gif", Tight, eFileOutcome::Skipped, nullptr, eError::None},
    {"damaged.gif", Damaged, eFileOutcome::Failed, "damaged file, not optimized", eError::Damaged},
    {"notgif.gif", NotGif, eFileOutcome::Failed, "not a GIF file (no GIF87a or GIF89a header)", eError::NotGIF},
};

std::vector<cBatchFile> WriteSamples(const fs::path& dir) {
    std::vector<cBatchFile> files;
    for (const Sample& s : kSamples) {
        WriteBytes(dir / s.name, s.make());
        files.push_back({dir / s.name, {}});
    }
    return files;
}

bool PlaysLike(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result) {
    return ComparePlayback(test::Decode(original), test::Decode(result)).Result == cPlaybackComparison::eResult::Same;
}

TEST(BatchRun, OutcomesAndReportTexts) {
    TempDir tmp;
    const auto files = WriteSamples(tmp.Path());
    cBatchRun run;
    run.Pipeline(test::CutPalette(2, 2));
    const auto results = run.Run(files);
    ASSERT_EQ(results.size(), std::size(kSamples));
    int64_t saved = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        const Sample& s = kSamples[i];
        const cFileResult& r = results[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(r.Outcome, s.outcome) << r.Reason;
        EXPECT_EQ(r.Reason, s.reason ? s.reason : "");
        EXPECT_EQ(r.Failure, s.failure);
        const auto now = ReadBytes(files[i].Input);
        if (s.outcome == eFileOutcome::Optimized) {
            EXPECT_LT(now.size(), s.make().size());
            EXPECT_EQ(r.OptimizedSize, now.size());
            EXPECT_TRUE(PlaysLike(s.make(), now));
            EXPECT_EQ(r.OptimizedText(), SizeText(now.size()));
            EXPECT_EQ(r.SavedText(), SavedPercentText(r.OriginalSize, r.OptimizedSize));
            saved += int64_t(r.OriginalSize - r.OptimizedSize);
        } else {
            EXPECT_EQ(now, s.make());
            EXPECT_EQ(r.OptimizedText(), s.outcome == eFileOutcome::Skipped ? "   Skipped" : "-");
            EXPECT_EQ(r.SavedText(), "-");
        }
    }
    EXPECT_EQ(run.SavedTotal(), saved);
    // No temporary file is left behind.
    EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{"damaged.gif", "notgif.gif", "shrink.gif", "tight.gif"}));
}

TEST(BatchRun, DestinationsAndBackups) {
    struct Case {
        const char* name;
        bool target, backup, dryRun;
    };
    const Case cases[] = {
        {"originals replaced", false, false, false},
        {"originals replaced after a backup", false, true, false},
        {"results into a target folder", true, false, false},
        {"dry run with a backup", false, true, true},
        {"dry run into a target folder", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto files = WriteSamples(tmp / "src");
        fs::create_directories(tmp / "out");
        cBatchOptions o;
        if (c.target) o.TargetFolder = tmp / "out";
        if (c.backup) o.BackupFolder = tmp / "out";
        o.DryRun = c.dryRun;
        cBatchRun run(o);
        run.Pipeline(test::CutPalette(2, 2));
        const auto results = run.Run(files);
        for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].Outcome, kSamples[i].outcome) << kSamples[i].name;

        const bool replaced = !c.target && !c.dryRun;
        EXPECT_EQ(ReadBytes(tmp / "src/shrink.gif") == Roomy(), !replaced);
        EXPECT_EQ(ReadBytes(tmp / "src/tight.gif"), Tight());
        EXPECT_EQ(ReadBytes(tmp / "src/damaged.gif"), Damaged());

        std::vector<std::string> expectOut;
        if (!c.dryRun && c.backup) expectOut = {"shrink.gif", "tight.gif"};  // every file processed, kept or not
        if (!c.dryRun && c.target) expectOut = {"shrink.gif"};              // only results kept
        EXPECT_EQ(Listing(tmp / "out"), expectOut);
        if (!c.dryRun && c.backup) {
            EXPECT_EQ(ReadBytes(tmp / "out/shrink.gif"), Roomy());
            EXPECT_EQ(ReadBytes(tmp / "out/tight.gif"), Tight());
        }
        if (!c.dryRun && c.target) {
            EXPECT_TRUE(PlaysLike(Roomy(), ReadBytes(tmp / "out/shrink.gif")));
        }
    }
}

TEST(BatchRun, TargetKeepsSubFolders) {
    TempDir tmp;
    WriteBytes(tmp / "src/a/x.gif", Roomy());
    WriteBytes(tmp / "src/b/x.gif", Roomy());
    fs::create_directories(tmp / "out");
    cBatchRun run({.TargetFolder = tmp / "out"});
    run.Pipeline(test::CutPalette(2, 2));
    const auto results = run.Run({{tmp / "src/a/x.gif", "a/x.gif"}, {tmp / "src/b/x.gif", "b/x.gif"}});
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(results[1].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(Listing(tmp / "out"), (std::vector<std::string>{"a/x.gif", "b/x.gif"}));
}

// Whatever the spelling of the folders, no file is written onto itself, onto
// another file of the run, or twice.
TEST(BatchRun, NeverWritesOntoItselfOrAnotherInput) {
    struct Case {
        const char* name;
        const char* folder;  // relative to the test folder; "link" is a link to src
        bool asTarget;
        const char* reason;
    };
    // Every spelling is refused as a file written onto itself.
    const char* kSameBackup = "Backup folder can not be current source folder.";
    const char* kSameTarget = "Target folder can not be current source folder.";
    const Case cases[] = {
        {"backup: the same folder", "src", false, kSameBackup},
        {"backup: with a trailing separator", "src/", false, kSameBackup},
        {"backup: through dot and dot-dot", "src/../src/.", false, kSameBackup},
        {"backup: through a link", "link", false, kSameBackup},
        // The same file under another path, as a bind mount or a
        // case-insensitive file system shows it.
        {"backup: a hard link of the file", "hardlinked", false, kSameBackup},
        {"target: the same folder", "src", true, kSameTarget},
        {"target: through dot-dot", "out/../src", true, kSameTarget},
        {"target: through a link", "link/", true, kSameTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        WriteBytes(tmp / "src/x.gif", Roomy());
        fs::create_directories(tmp / "out");
        fs::create_directory_symlink(tmp / "src", tmp / "link");
        fs::create_directories(tmp / "hardlinked");
        fs::create_hard_link(tmp / "src/x.gif", tmp / "hardlinked/x.gif");
        cBatchOptions o;
        (c.asTarget ? o.TargetFolder : o.BackupFolder) = tmp.Path() / c.folder;
        cBatchRun run(o);
        run.Pipeline(test::CutPalette(2, 2));
        const auto results = run.Run({{tmp / "src/x.gif", {}}});
        EXPECT_EQ(results[0].Outcome, eFileOutcome::Failed);
        EXPECT_EQ(results[0].Reason, c.reason);
        EXPECT_EQ(results[0].Failure, eError::OntoItself);
        EXPECT_EQ(ReadBytes(tmp / "src/x.gif"), Roomy());
        EXPECT_EQ(Listing(tmp / "src"), std::vector<std::string>{"x.gif"});
    }

    // Two inputs of one name into one folder, and a target that is
    // another input's folder.
    TempDir tmp;
    WriteBytes(tmp / "a/x.gif", Roomy());
    WriteBytes(tmp / "b/x.gif", Roomy());
    fs::create_directories(tmp / "out");
    const std::vector<cBatchFile> both{{tmp / "a/x.gif", {}}, {tmp / "b/x.gif", {}}};
    cBatchRun intoOut({.TargetFolder = tmp / "out"});
    intoOut.Pipeline(test::CutPalette(2, 2));
    auto results = intoOut.Run(both);
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(results[1].Outcome, eFileOutcome::Failed);
    EXPECT_NE(results[1].Reason.find("another file of the run"), std::string::npos) << results[1].Reason;
    EXPECT_EQ(results[1].Failure, eError::SameDestination);

    cBatchRun intoB({.TargetFolder = tmp / "b"});
    intoB.Pipeline(test::CutPalette(2, 2));
    results = intoB.Run(both);
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Failed);
    EXPECT_EQ(results[1].Outcome, eFileOutcome::Failed);
    EXPECT_EQ(ReadBytes(tmp / "b/x.gif"), Roomy());

    // The same file listed twice is done once.
    cBatchRun twice;
    twice.Pipeline(test::CutPalette(2, 2));
    results = twice.Run({{tmp / "a/x.gif", {}}, {tmp / "a/../a/x.gif", {}}});
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(results[1].Outcome, eFileOutcome::Failed);
    EXPECT_EQ(results[1].Failure, eError::ListedTwice);
}

TEST(BatchRun, UseBestKeepsTheSmallerAndBoundingRectangleOnTies) {
    struct Case {
        int16_t mbrEntries, diffEntries, chosen;
    };
    const Case cases[] = {
        {4, 4, MinimumBoundingRectangle},
        {4, 2, FrameDifferencing},
        {2, 4, MinimumBoundingRectangle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mbrEntries) + " against " + std::to_string(c.diffEntries));
        TempDir tmp;
        WriteBytes(tmp / "x.gif", Roomy());
        cBatchRun run({.Optimize = {.Method = UseBest}});
        run.Pipeline(test::CutPalette(c.mbrEntries, c.diffEntries));
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        ASSERT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason;
        EXPECT_EQ(r.Method, c.chosen);
        const auto bytes = ReadBytes(tmp / "x.gif");
        EXPECT_EQ(bytes.size(), r.OptimizedSize);
        EXPECT_EQ(test::Decode(bytes).GlobalPaletteEntries(), std::min(c.mbrEntries, c.diffEntries));
    }
}

// With "Use best", a method that fails after the first one leaves the
// first result to the usual size comparison; a first method that fails
// fails the file.
TEST(BatchRun, UseBestKeepsTheFirstResultWhenTheSecondFails) {
    struct Case {
        const char* name;
        std::vector<uint8_t> (*make)();
        int16_t failing;
        eFileOutcome outcome;
        int16_t method;
    };
    const Case cases[] = {
        {"second fails, first smaller", Roomy, FrameDifferencing, eFileOutcome::Optimized, MinimumBoundingRectangle},
        {"second fails, first not smaller", Tight, FrameDifferencing, eFileOutcome::Skipped, MinimumBoundingRectangle},
        {"first fails", Roomy, MinimumBoundingRectangle, eFileOutcome::Failed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        WriteBytes(tmp / "x.gif", c.make());
        cBatchRun run({.Optimize = {.Method = UseBest}});
        const int16_t failing = c.failing;
        run.Pipeline([failing](cGIF& g, const OptimizeOptions& o, iProgress& progress) {
            if (o.Method == failing) {
                g.GlobalPaletteEntries(1);  // what a pass left half-done
                return cStatus(eError::OptimizationFailed);
            }
            return test::CutPalette(2, 2)(g, o, progress);
        });
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        EXPECT_EQ(r.Outcome, c.outcome) << r.Reason;
        EXPECT_EQ(r.Method, c.method);
        const auto now = ReadBytes(tmp / "x.gif");
        if (c.outcome == eFileOutcome::Optimized) {
            EXPECT_EQ(now.size(), r.OptimizedSize);
            EXPECT_TRUE(PlaysLike(c.make(), now));
        } else {
            EXPECT_EQ(now, c.make());
        }
        EXPECT_EQ(r.Failure, c.outcome == eFileOutcome::Failed ? eError::OptimizationFailed : eError::None);
    }
}

TEST(BatchRun, ResultThatPlaysDifferentlyIsNeverKept) {
    // Smaller, but palette entry 1 changes colour.
    auto recolour = [](cGIF& g, const OptimizeOptions&, iProgress&) {
        g.GlobalPaletteEntries(2);
        g.lpGlobalPalette()[4] = 0x80;
        return cStatus{};
    };
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        TempDir tmp;
        WriteBytes(tmp / "x.gif", Roomy());
        cBatchOptions o;
        o.Verify = verify;
        cBatchRun run(o);
        run.Pipeline(recolour);
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        if (verify) {
            EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
            EXPECT_EQ(r.Reason, "result differs from original");
            EXPECT_EQ(r.Failure, eError::Differs);
            EXPECT_FALSE(r.Detail.empty());
            EXPECT_EQ(ReadBytes(tmp / "x.gif"), Roomy());
        } else {
            EXPECT_EQ(r.Outcome, eFileOutcome::Optimized);
        }
    }
}

// A write that fails leaves the original whole, and the original is only
// replaced once its backup is complete.
TEST(BatchRun, FailedWritesLeaveTheOriginalWhole) {
    struct Case {
        const char* name;
        const char* failOn;  // "backup", "original" or nullptr
        const char* reason;
        eError failure;
        // The detail the report gives after the file's path: the system's
        // words without the path again.
        const char* detail;
    };
    const Case cases[] = {
        {"backup fails", "backup", "cannot write the backup", eError::CannotBackup, "disk full"},
        {"replacing the original fails", "original", "cannot replace the original", eError::CannotReplace,
         "cannot write the file: disk full"},
        {"nothing fails", nullptr, "", eError::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        WriteBytes(tmp / "src/x.gif", Roomy());
        fs::create_directories(tmp / "bak");
        cBatchRun run({.BackupFolder = tmp / "bak"});
        run.Pipeline(test::CutPalette(2, 2));
        std::vector<std::string> writes;
        run.Writer([&](const fs::path& target, std::span<const uint8_t> bytes, const cWriteOptions& options,
                       cWriteNote* note) {
            const std::string what = target.parent_path().filename() == "bak" ? "backup" : "original";
            writes.push_back(what);
            if (c.failOn && what == c.failOn) {
                // A writer that gives up half-way through its own file.
                WriteBytes(target.parent_path() / ".partial", {bytes.begin(), bytes.begin() + 10});
                if (what == "original") return cStatus(eError::WriteFailed, "cannot write " + target.string() + ": disk full");
                return cStatus(eError::WriteFailed, "disk full");
            }
            return WriteFileAtomic(target, bytes, options, note);
        });
        const auto r = run.Run({{tmp / "src/x.gif", {}}})[0];
        EXPECT_EQ(r.Reason, c.reason);
        EXPECT_EQ(r.Failure, c.failure);
        if (c.failOn) {
            EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
            EXPECT_EQ(r.Detail, c.detail);
            EXPECT_EQ(ReadBytes(tmp / "src/x.gif"), Roomy());
        } else {
            EXPECT_EQ(r.Outcome, eFileOutcome::Optimized);
        }
        // The backup comes first; a failed backup stops the file.
        EXPECT_EQ(writes.front(), "backup");
        EXPECT_EQ(writes.size(), c.failOn && std::string(c.failOn) == "backup" ? 1u : 2u);
        if (!c.failOn || std::string(c.failOn) == "original") {
            EXPECT_EQ(ReadBytes(tmp / "bak/x.gif"), Roomy());
        }
    }

    // The real writer, with a folder where the result should go.
    TempDir tmp;
    WriteBytes(tmp / "src/x.gif", Roomy());
    fs::create_directories(tmp / "out/x.gif");
    cBatchRun run({.TargetFolder = tmp / "out"});
    run.Pipeline(test::CutPalette(2, 2));
    const auto r = run.Run({{tmp / "src/x.gif", {}}})[0];
    EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
    EXPECT_EQ(r.Reason, "cannot write the result");
    EXPECT_EQ(r.Failure, eError::CannotWriteResult);
    EXPECT_EQ(Listing(tmp.Path()), std::vector<std::string>{"src/x.gif"});
}

// A backup or target folder that goes away during a run is not made again:
// the files written after it fail and their originals stay as they are (the
// first file's write may come before or after: it overlaps the next file).
TEST(BatchRun, FolderGoneDuringTheRunIsNotMadeAgain) {
    for (const bool target : {true, false}) {
        SCOPED_TRACE(target ? "target folder" : "backup folder");
        TempDir tmp;
        std::vector<cBatchFile> files;
        for (const char* name : {"1.gif", "2.gif"}) {
            WriteBytes(tmp / "src" / name, Roomy());
            files.push_back({tmp / "src" / name, {}});
        }
        const fs::path folder = tmp / "gone";
        fs::create_directories(folder);
        cBatchOptions o;
        (target ? o.TargetFolder : o.BackupFolder) = folder;
        cBatchRun run(o);
        int calls = 0;
        run.Pipeline([&](cGIF& g, const OptimizeOptions& options, iProgress& progress) {
            if (++calls == 2) {
                // The first file's writer may be making its temporary file
                // in there meanwhile: removed until it is gone.
                std::error_code ec;
                for (int tries = 0; tries < 100 && fs::exists(folder); ++tries) fs::remove_all(folder, ec);
            }
            return test::CutPalette(2, 2)(g, options, progress);
        });
        const auto results = run.Run(files);
        for (size_t i = 0; i < results.size(); ++i) {
            if (i == 0 && results[i].Outcome == eFileOutcome::Optimized) continue;
            EXPECT_EQ(results[i].Outcome, eFileOutcome::Failed);
            EXPECT_EQ(results[i].Failure, target ? eError::CannotWriteResult : eError::CannotBackup);
            // Found gone before the write, or (the first file) during it.
            EXPECT_TRUE(results[i].Detail.find("no longer exists") != std::string::npos ||
                        (i == 0 && results[i].Detail.find("No such file or directory") != std::string::npos))
                << results[i].Detail;
            EXPECT_EQ(ReadBytes(files[i].Input), Roomy());
        }
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(Listing(tmp / "src"), (std::vector<std::string>{"1.gif", "2.gif"}));
    }
}

// A folder this user may not write: one without write permission, or (for
// root, who may write any) one of the system's own, which refuses with
// "Operation not permitted".
fs::path UnwritableFolder(const fs::path& Tmp) {
    if (::geteuid() == 0) return "/proc/1";
    fs::create_directories(Tmp / "ro");
    fs::permissions(Tmp / "ro", fs::perms(0555));
    return Tmp / "ro";
}

TEST(BatchRun, FoldersAreCheckedBeforeAnything) {
    TempDir tmp;
    WriteBytes(tmp / "x.gif", Roomy());
    const fs::path ro = UnwritableFolder(tmp.Path());
    const std::string refused = ::geteuid() == 0 ? "(Operation not permitted)" : "(Permission denied)";
    const std::string backupRefused = "Backup folder cannot be written " + refused + ". Please, select another folder.";
    const std::string targetRefused = "Target folder cannot be written " + refused + ". Please, select another folder.";
    const std::pair<cBatchOptions, const char*> cases[] = {
        {{.BackupFolder = tmp / "missing"}, "Backup folder does not exist. Please, select a valid folder."},
        {{.TargetFolder = tmp / "missing"}, "Target folder does not exist. Please, select a valid folder."},
        {{.TargetFolder = tmp / "x.gif"}, "Target folder does not exist. Please, select a valid folder."},
        {{.BackupFolder = ro}, backupRefused.c_str()},
        {{.TargetFolder = ro}, targetRefused.c_str()},
    };
    for (const auto& [options, message] : cases) {
        cBatchRun run(options);
        run.Pipeline(test::CutPalette(2, 2));
        EXPECT_EQ(run.Validate(), message);
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
        EXPECT_EQ(r.Reason, message);
        EXPECT_EQ(r.Failure, eError::FolderUnusable);
        EXPECT_EQ(ReadBytes(tmp / "x.gif"), Roomy());
    }
    // The folder the files come from, however spelled.
    fs::create_directories(tmp / "other");
    const std::pair<cBatchOptions, const char*> sameFolder[] = {
        {{.BackupFolder = tmp.Path() / "."}, "Backup folder can not be current source folder."},
        {{.TargetFolder = tmp / "other/.."}, "Target folder can not be current source folder."},
        {{.TargetFolder = tmp / "other"}, ""},
        {{.BackupFolder = tmp / "other", .DryRun = true}, ""},
        // A run that writes nothing needs no folder it may write.
        {{.TargetFolder = ro, .DryRun = true}, ""},
    };
    for (const auto& [options, message] : sameFolder) EXPECT_EQ(cBatchRun(options).Validate(tmp.Path()), message);
    if (::geteuid() != 0) fs::permissions(ro, fs::perms(0755));
}

// Files run on several threads give the report a single thread gives.
TEST(BatchRun, ParallelRunReportsLikeSerialRun) {
    std::vector<std::string> reports;
    for (const int jobs : {1, 4}) {
        TempDir tmp;
        std::vector<cBatchFile> files;
        for (int copy = 0; copy < 4; ++copy)
            for (const auto& f : WriteSamples(tmp / std::to_string(copy))) files.push_back(f);
        fs::create_directories(tmp / "bak");
        cBatchOptions o;
        o.Jobs = jobs;
        cBatchRun run(o);
        run.Pipeline(test::CutPalette(2, 2));
        std::string report;
        for (const auto& r : run.Run(files))
            report += r.OptimizedText() + "|" + r.SavedText() + "|" + r.Reason + "\n";
        report += std::to_string(run.SavedTotal());
        reports.push_back(report);
    }
    EXPECT_EQ(reports[0], reports[1]);
}

// A stop asked for while files are written: no file starts after it, and
// every file is either as it was or fully replaced, as its result says
// (a file whose write is under way is finished, one waiting is not begun).
TEST(BatchRun, CancelStopsBeforeTheNextFile) {
    struct Canceller : iBatchObserver {
        std::vector<int64_t> totals;
        std::vector<size_t> startedAfterStop;
        cStopToken stop;
        void FileStarted(size_t Index) override {
            if (stop.Requested()) startedAfterStop.push_back(Index);
        }
        void FileFinished(size_t, const cFileResult&, int64_t total) override {
            totals.push_back(total);
            if (totals.size() >= 2) stop.Request();
        }
        const cStopToken* StopToken() override { return &stop; }
    };
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        Canceller observer;
        TempDir tmp;
        std::vector<cBatchFile> files;
        for (int n = 0; n < 24; ++n) {
            const fs::path name = tmp / (std::to_string(n) + ".gif");
            WriteBytes(name, Roomy());
            files.push_back({name, {}});
        }
        cBatchRun run({.Jobs = jobs});
        run.Pipeline(test::CutPalette(2, 2));
        const auto results = run.Run(files, &observer);
        EXPECT_TRUE(observer.startedAfterStop.empty());
        EXPECT_EQ(results.back().Outcome, eFileOutcome::NotProcessed);
        int64_t saved = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> now = ReadBytes(files[i].Input);
            if (results[i].Outcome == eFileOutcome::Optimized) {
                EXPECT_EQ(now.size(), results[i].OptimizedSize);
                EXPECT_TRUE(PlaysLike(Roomy(), now));
                saved += results[i].SavedBytes();
            } else {
                EXPECT_EQ(results[i].Outcome, eFileOutcome::NotProcessed);
                EXPECT_EQ(now, Roomy());
            }
        }
        EXPECT_EQ(Listing(tmp.Path()).size(), files.size());
        EXPECT_EQ(run.SavedTotal(), saved);
        ASSERT_FALSE(observer.totals.empty());
        EXPECT_EQ(observer.totals.back(), saved);
    }
}

// A file's write overlaps the next file's work; what happens to the write
// is reported for its own file, and the run ends only when it has.
TEST(BatchRun, WritesOverlapTheNextFileAndReportForTheirOwn) {
    TempDir tmp;
    std::vector<cBatchFile> files;
    for (const char* name : {"1.gif", "2.gif"}) {
        WriteBytes(tmp / name, Roomy());
        files.push_back({tmp / name, {}});
    }
    std::mutex m;
    std::condition_variable cv;
    bool secondOptimized = false;
    int calls = 0;
    cBatchRun run;
    run.Pipeline([&](cGIF& g, const OptimizeOptions& options, iProgress& progress) {
        cStatus done = test::CutPalette(2, 2)(g, options, progress);
        if (++calls == 2) {
            std::lock_guard<std::mutex> guard(m);
            secondOptimized = true;
            cv.notify_all();
        }
        return done;
    });
    struct Finished : iBatchObserver {
        std::map<size_t, cFileResult> results;
        void FileFinished(size_t Index, const cFileResult& Result, int64_t) override { results[Index] = Result; }
    } observer;
    bool overlapped = false;
    run.Writer([&](const fs::path& target, std::span<const uint8_t> bytes, const cWriteOptions& options,
                   cWriteNote* note) {
        if (target.filename() == "1.gif") {
            // The first file's write waits until the second file is
            // optimized: it would wait in vain if writes held up the next
            // file.
            std::unique_lock<std::mutex> guard(m);
            overlapped = cv.wait_for(guard, std::chrono::seconds(10), [&] { return secondOptimized; });
            return cStatus(eError::WriteFailed, "disk full");
        }
        return WriteFileAtomic(target, bytes, options, note);
    });
    const auto results = run.Run(files, &observer);
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Failed);
    EXPECT_EQ(results[0].Failure, eError::CannotReplace);
    EXPECT_EQ(results[0].Detail, "disk full");
    EXPECT_EQ(ReadBytes(tmp / "1.gif"), Roomy());
    EXPECT_EQ(results[1].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(ReadBytes(tmp / "2.gif").size(), results[1].OptimizedSize);
    ASSERT_EQ(observer.results.size(), 2u);
    EXPECT_EQ(observer.results[0].Detail, "disk full");
    EXPECT_EQ(observer.results[1].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(run.SavedTotal(), results[1].SavedBytes());
    EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{"1.gif", "2.gif"}));
}

// A file whose turn finds it unwanted is left out: not started, reported
// finished as not processed, untouched; the run goes on with the next.
TEST(BatchRun, FilesUnwantedWhenTheirTurnComesAreLeftOut) {
    struct Picky : iBatchObserver {
        std::vector<size_t> started, finished;
        bool FileWanted(size_t Index) override { return Index != 1; }
        void FileStarted(size_t Index) override { started.push_back(Index); }
        void FileFinished(size_t Index, const cFileResult&, int64_t) override { finished.push_back(Index); }
    } observer;
    TempDir tmp;
    std::vector<cBatchFile> files;
    for (const char* name : {"1.gif", "2.gif", "3.gif"}) {
        WriteBytes(tmp / name, Roomy());
        files.push_back({tmp / name, {}});
    }
    cBatchRun run;
    run.Pipeline(test::CutPalette(2, 2));
    const auto results = run.Run(files, &observer);
    EXPECT_EQ(results[0].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(results[1].Outcome, eFileOutcome::NotProcessed);
    EXPECT_EQ(results[1].OptimizedText(), "-");
    EXPECT_EQ(results[2].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(ReadBytes(tmp / "2.gif"), Roomy());
    EXPECT_EQ(observer.started, (std::vector<size_t>{0, 2}));
    // A file's write may end after the next file's turn.
    std::sort(observer.finished.begin(), observer.finished.end());
    EXPECT_EQ(observer.finished, (std::vector<size_t>{0, 1, 2}));
}

// What a file's indicator hears from "Use maximum compression": its steps
// in order, the whole in thousandths never going back; and a stop asked
// for at the start of each long step ends the file within a moment, as it
// was, "Cancelled".
TEST(BatchRun, ProgressFollowsTheStepsAndAStopEndsAnyOfThemAtOnce) {
    const fs::path corpus = corpus::Dir();
    const fs::path large = corpus / "android-gif-drawable/sample/src/main/res/drawable-nodpi/anim_flag_ok_large.gif";
    if (corpus.empty() || !fs::is_regular_file(large)) GTEST_SKIP() << "no corpus (ZOPRA_SHARED_DIR)";
    struct Watcher : iBatchObserver, iProgress {
        std::string stopAt;
        std::vector<std::string> steps;
        int32_t max = 0, last = 0;
        bool backwards = false;
        cStopToken token;
        std::chrono::steady_clock::time_point requested{};
        int32_t Max() const override { return max; }
        void Max(int32_t New_Max) override { max = New_Max; }
        int32_t Value() const override { return last; }
        void Value(int32_t New_Value) override {
            backwards = backwards || New_Value < last;
            last = New_Value;
        }
        void Step(const char* Name) override {
            steps.emplace_back(Name);
            if (Name == stopAt && !token.Requested()) {
                requested = std::chrono::steady_clock::now();
                token.Request();
            }
        }
        const cStopToken* StopToken() const noexcept override { return &token; }
        iProgress* FileProgress(size_t) override { return this; }
    };
    const std::vector<uint8_t> original = ReadBytes(large);
    for (const char* step : {"", "reading", "rebuilding the animation", "optimizing", "searching encodings", "verifying"}) {
        SCOPED_TRACE(*step ? step : "no stop");
        TempDir tmp;
        WriteBytes(tmp / "large.gif", original);
        Watcher watcher;
        watcher.stopAt = step;
        cBatchRun run({.Optimize = {.Method = UseMaximum}});
        const cFileResult r = run.Run({{tmp / "large.gif", {}}}, &watcher)[0];
        EXPECT_FALSE(watcher.backwards);
        EXPECT_EQ(watcher.max, 1000);
        if (!*step) {
            ASSERT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason;
            EXPECT_EQ(watcher.steps, (std::vector<std::string>{"reading", "optimizing", "reading", "optimizing",
                                                               "rebuilding the animation", "searching encodings",
                                                               "verifying"}));
            EXPECT_GE(watcher.last, 900);
            continue;
        }
        const auto stopping = std::chrono::steady_clock::now() - watcher.requested;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stopping).count(), 1000);
        EXPECT_EQ(r.Outcome, eFileOutcome::NotProcessed);
        EXPECT_EQ(r.Reason, "cancelled");
        EXPECT_EQ(r.OptimizedText(), CancelledText());
        EXPECT_EQ(watcher.steps.back(), step);
        EXPECT_EQ(ReadBytes(tmp / "large.gif"), original);
        EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{"large.gif"}));
    }
}

// The real pipeline, each method, on a small animation with room to shrink.
TEST(BatchRun, RealPipelineKeepsResultsThatPlayTheSame) {
    const std::vector<uint8_t> original = test::Encode(test::Shrinkable());
    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing, UseBest})
    for (const bool verify : {true, false}) {
        SCOPED_TRACE("method " + std::to_string(method) + (verify ? "" : " without verification"));
        TempDir tmp;
        WriteBytes(tmp / "x.gif", original);
        cBatchRun run({.Optimize = {.Method = method}, .Verify = verify});
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        ASSERT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason << ": " << r.Detail;
        EXPECT_TRUE(PlaysLike(original, ReadBytes(tmp / "x.gif")));
    }
}

// Comments (credits, licences) stay in a result unless they are to go:
// the same texts, with the frames they came before when the result has the
// same frames, or at the end; whatever method made the result.
TEST(BatchRun, CommentsAreKeptUnlessRemoved) {
    const std::vector<uint8_t> plain = test::Encode(test::Shrinkable());
    // One comment right after the global table (before frame 1's blocks),
    // one before the trailer.
    auto comment = [](const std::string& Text) {
        std::string b = "\x21\xFE" + std::string(1, char(Text.size())) + Text;
        b.push_back('\0');
        return std::vector<uint8_t>(b.begin(), b.end());
    };
    std::vector<uint8_t> original(plain.begin(), plain.begin() + 13 + 3 * 64);
    for (const uint8_t b : comment("made by me, CC BY 4.0")) original.push_back(b);
    original.insert(original.end(), plain.begin() + 13 + 3 * 64, plain.end() - 1);
    for (const uint8_t b : comment("the end")) original.push_back(b);
    original.push_back(0x3B);
    const cGIFComments found = ReadGIFComments(original);
    ASSERT_EQ(found.Comments.size(), 2u);
    ASSERT_EQ(found.Comments[0].BeforeImage, 1);
    ASSERT_EQ(found.Comments[1].BeforeImage, 5);
    struct Case {
        eMethod method;
        uint32_t lossy;
    };
    for (const Case c : {Case{MinimumBoundingRectangle, 0}, Case{FrameDifferencing, 0}, Case{UseBest, 0},
                         Case{UseMaximum, 0}, Case{UseMaximum, 20}})
    for (const bool remove : {false, true}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " lossy " + std::to_string(c.lossy) +
                     (remove ? " removing comments" : ""));
        TempDir tmp;
        WriteBytes(tmp / "x.gif", original);
        cBatchRun run({.Optimize = {.Method = c.method, .RemoveComments = remove}, .LossyBound = c.lossy});
        const auto r = run.Run({{tmp / "x.gif", {}}})[0];
        ASSERT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason << ": " << r.Detail;
        const std::vector<uint8_t> result = ReadBytes(tmp / "x.gif");
        EXPECT_TRUE(PlaysLike(original, result) || r.Lossy);
        const cGIFComments kept = ReadGIFComments(result);
        if (remove) {
            EXPECT_TRUE(kept.Empty());
            continue;
        }
        ASSERT_EQ(kept.Comments.size(), 2u);
        EXPECT_EQ(kept.Comments[0].Text, "made by me, CC BY 4.0");
        EXPECT_EQ(kept.Comments[1].Text, "the end");
        EXPECT_EQ(kept.Comments[1].BeforeImage, kept.Images + 1);
        if (kept.Images == found.Images) {
            EXPECT_EQ(kept.Comments[0].BeforeImage, 1);
        }
    }
    // Written again as it is, a file keeps them in their places too.
    if (test::CliPath().empty()) return;
    TempDir tmp;
    WriteBytes(tmp / "in.gif", original);
    const auto resaved = test::RunProgram(test::CliPath(), {"resave", "in.gif", "out.gif"}, {.workDir = tmp.Path()});
    ASSERT_EQ(resaved.exitCode, 0) << resaved.err;
    const cGIFComments kept = ReadGIFComments(ReadBytes(tmp / "out.gif"));
    ASSERT_EQ(kept.Comments.size(), 2u);
    EXPECT_EQ(kept.Comments[0].BeforeImage, 1);
    EXPECT_EQ(kept.Comments[1].BeforeImage, 5);
}

// Comments that are to go go also from a file no method makes smaller: the
// file without them, every other byte as it was.
TEST(BatchRun, CommentsGoEvenWhenNothingElseIsSmaller) {
    const std::vector<uint8_t> plain = test::Encode(test::Shrinkable());
    // With a comment before the trailer.
    std::vector<uint8_t> commented(plain.begin(), plain.end() - 1);
    for (const char c : std::string("\x21\xFE\x05hello")) commented.push_back(uint8_t(c));
    commented.push_back(0);
    commented.push_back(0x3B);
    TempDir tmp;
    WriteBytes(tmp / "x.gif", commented);
    // A pipeline that only makes the file larger (a full colour table).
    cBatchRun run({.Optimize = {.RemoveComments = true}});
    run.Pipeline([](cGIF& g, const OptimizeOptions&, iProgress&) {
        g.GlobalPaletteEntries(256);
        return cStatus{};
    });
    const auto r = run.Run({{tmp / "x.gif", {}}})[0];
    EXPECT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason;
    EXPECT_EQ(ReadBytes(tmp / "x.gif"), plain);
}

TEST(ReportText, ColumnsAndTotal) {
    EXPECT_EQ(SizeText(123), "       123");
    EXPECT_EQ(SizeText(12345678901), "12345678901");  // longer than the field: whole
    EXPECT_EQ(SkippedText(), "   Skipped");
    const std::tuple<uint64_t, uint64_t, const char*> percents[] = {
        {10000, 7500, "  25.00%"}, {2000, 1500, "  25.00%"}, {3, 2, "  33.33%"}, {100000, 1, " 100.00%"},
        {1000, 999, "   0.10%"},
    };
    for (const auto& [original, optimized, text] : percents)
        EXPECT_EQ(SavedPercentText(original, optimized), text) << original << " -> " << optimized;

    struct Comma : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale comma(std::locale::classic(), new Comma);
    EXPECT_EQ(SavedBytesText(3000, comma), "3,000 bytes");
    EXPECT_EQ(SavedBytesText(1234567, comma), "1,234,567 bytes");
    EXPECT_EQ(SavedBytesText(999, comma), "999 bytes");
    EXPECT_EQ(SavedBytesText(0, comma), "0 bytes");
    EXPECT_EQ(SavedBytesText(3000), "3000 bytes");
}

}  // namespace
}  // namespace zopra
