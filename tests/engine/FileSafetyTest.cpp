// What the batch run must never do to a user's files: overwrite a backup of
// the true original, lose another program's change, replace what is not a
// regular file, split hard links, replace read-only files, or widen who may
// read a file and lose its owner or attributes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "AtomicFile.h"
#include "EngineTestUtil.h"
#include "cBatchRun.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::Listing;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Versions of an animation differ by their palette's size; the stand-in
// pipeline makes each smaller by cutting the palette to 2 entries.
std::vector<uint8_t> Version(int Entries) { return test::GreyAnimation(Entries); }

cFileResult RunOne(const cBatchOptions& o, const fs::path& file, cBatchRun::PipelineFn pipeline = test::CutPalette(2, 2)) {
    cBatchRun run(o);
    run.Pipeline(std::move(pipeline));
    return run.Run({{file, {}}})[0];
}

uint32_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return uint32_t(st.st_mode & 07777);
}

// Run after run, a backup folder keeps every distinct original: the bytes
// the file had before its first optimization are never overwritten.
TEST(FileSafety, BackupsAreNeverOverwritten) {
    TempDir tmp;
    const fs::path file = tmp / "src/x.gif", bak = tmp / "bak";
    fs::create_directories(bak);
    const cBatchOptions o{.BackupFolder = bak};

    WriteBytes(file, Version(256));
    ASSERT_EQ(RunOne(o, file).Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(ReadBytes(bak / "x.gif"), Version(256));

    // Nothing left to gain: skipped, and the backup of the true original stays.
    EXPECT_EQ(RunOne(o, file).Outcome, eFileOutcome::Skipped);
    EXPECT_EQ(Listing(bak), std::vector<std::string>{"x.gif"});
    EXPECT_EQ(ReadBytes(bak / "x.gif"), Version(256));

    // Another original under the same name: a numbered backup beside it.
    WriteBytes(file, Version(128));
    ASSERT_EQ(RunOne(o, file).Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(ReadBytes(bak / "x.gif"), Version(256));
    EXPECT_EQ(ReadBytes(bak / "x (2).gif"), Version(128));

    // The same original again: its backup is already there.
    WriteBytes(file, Version(128));
    ASSERT_EQ(RunOne(o, file).Outcome, eFileOutcome::Optimized);
    WriteBytes(file, Version(64));
    ASSERT_EQ(RunOne(o, file).Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(Listing(bak), (std::vector<std::string>{"x (2).gif", "x (3).gif", "x.gif"}));
    EXPECT_EQ(ReadBytes(bak / "x (3).gif"), Version(64));
}

// Another program changes the file while the pipeline works on it: its
// change is what stays.
TEST(FileSafety, ChangesByOthersDuringOptimizationWin) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file);
        bool exists;
    };
    const Case cases[] = {
        {"rewritten", [](const fs::path& f) { WriteBytes(f, Version(64)); }, true},
        {"replaced by rename",
         [](const fs::path& f) {
             WriteBytes(f.parent_path() / "new", Version(64));
             fs::rename(f.parent_path() / "new", f);
         },
         true},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp / "x.gif";
        WriteBytes(file, Version(256));
        const auto r = RunOne({}, file, [&](cGIF& g, const OptimizeOptions& o, iProgress& p) {
            c.change(file);
            return test::CutPalette(2, 2)(g, o, p);
        });
        EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
        EXPECT_EQ(r.Reason, kReasonChanged);
        if (c.exists) {
            EXPECT_EQ(ReadBytes(file), Version(64));
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_EQ(Listing(tmp.Path()), c.exists ? std::vector<std::string>{"x.gif"} : std::vector<std::string>{});
    }
}

// Files that replacing would harm are left alone, unless the results go
// into another folder.
TEST(FileSafety, ReadOnlyAndHardLinkedFilesAreLeftAlone) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& file);
        const char* reason;
    };
    const Case cases[] = {
        {"read-only", [](const fs::path& f) { fs::permissions(f, fs::perms(0444)); }, kReasonReadOnly},
        {"hard link", [](const fs::path& f) { fs::create_hard_link(f, f.parent_path() / "other.gif"); }, kReasonHardLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp / "src/x.gif";
        WriteBytes(file, Version(256));
        c.prepare(file);
        const auto r = RunOne({}, file);
        EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
        EXPECT_EQ(r.Reason, c.reason);
        EXPECT_TRUE(r.OriginalSizeKnown);
        EXPECT_EQ(r.OriginalSize, Version(256).size());
        EXPECT_EQ(ReadBytes(file), Version(256));

        fs::create_directories(tmp / "out");
        EXPECT_EQ(RunOne({.TargetFolder = tmp / "out"}, file).Outcome, eFileOutcome::Optimized);
    }
}

// A private original stays private: the replaced file, the result in the
// target folder and the backup all have its mode, whatever the umask.
TEST(FileSafety, ModesOwnersAndAttributesAreKept) {
    TempDir tmp;
    const mode_t oldMask = ::umask(022);
    for (const uint32_t mode : {0600u, 0640u, 0604u}) {
        SCOPED_TRACE(std::to_string(mode));
        const fs::path file = tmp / ("src" + std::to_string(mode)) / "x.gif";
        const fs::path out = tmp / ("out" + std::to_string(mode)), bak = tmp / ("bak" + std::to_string(mode));
        fs::create_directories(out);
        fs::create_directories(bak);
        WriteBytes(file, Version(256));
        ::chmod(file.c_str(), mode);
        ASSERT_EQ(RunOne({.TargetFolder = out}, file).Outcome, eFileOutcome::Optimized);
        EXPECT_EQ(ModeOf(out / "x.gif"), mode);
        ASSERT_EQ(RunOne({.BackupFolder = bak}, file).Outcome, eFileOutcome::Optimized);
        EXPECT_EQ(ModeOf(bak / "x.gif"), mode);
        EXPECT_EQ(ModeOf(file), mode);
    }
    ::umask(oldMask);

    // Extended attributes (ACLs are kept the same way), where the file
    // system has them.
    const fs::path file = tmp / "attr.gif";
    WriteBytes(file, Version(256));
    const char value[] = "kept";
    if (::setxattr(file.c_str(), "user.zopra.test", value, sizeof value, 0) != 0) {
        std::cout << "[   NOTE   ] no user extended attributes on " << tmp.Path() << ": not checked\n";
    } else {
        ASSERT_EQ(RunOne({}, file).Outcome, eFileOutcome::Optimized);
        char got[16]{};
        EXPECT_EQ(::getxattr(file.c_str(), "user.zopra.test", got, sizeof got), ssize_t(sizeof value));
        EXPECT_STREQ(got, value);
    }

    // The owner and group of another user's file, optimized by root.
    if (::geteuid() != 0) {
        std::cout << "[   NOTE   ] not root: keeping another user's ownership not checked\n";
        return;
    }
    const fs::path theirs = tmp / "theirs.gif";
    WriteBytes(theirs, Version(256));
    ASSERT_EQ(::chown(theirs.c_str(), 12345, 23456), 0);
    ASSERT_EQ(RunOne({}, theirs).Outcome, eFileOutcome::Optimized);
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
}

// The writer replaces regular files only, keeps a new file's mode from its
// creation, and never replaces with NoReplace.
TEST(FileSafety, WriterRefusesWhatItMustNotReplace) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    fs::create_directories(tmp / "dir");
    WriteBytes(tmp / "there", {1, 2, 3});
    fs::create_symlink("there", tmp / "link");
    const std::vector<uint8_t> bytes{9, 9};
    struct Case {
        const char* target;
        cWriteOptions options;
        eWriteError error;
    };
    cWriteOptions noReplace, expected, newMode;
    noReplace.NoReplace = true;
    expected.Expected = cFileStamp{};
    newMode.NewFileMode = 0600u;
    const Case cases[] = {
        {"fifo", {}, eWriteError::NotRegular},
        {"dir", {}, eWriteError::NotRegular},
        {"there", noReplace, eWriteError::Exists},
        {"there", expected, eWriteError::Changed},
        // A link is never followed: the file it names stays as it is.
        {"link", {}, eWriteError::Link},
        {"new", newMode, eWriteError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string why;
        eWriteError error = eWriteError::Other;
        const bool ok = WriteFileAtomic(tmp / c.target, bytes, &why, c.options, &error);
        EXPECT_EQ(ok, c.error == eWriteError::None) << why;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(ReadBytes(tmp / "there"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ModeOf(tmp / "new"), 0600u);
    EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{"fifo", "link", "new", "there"}));

    // A name as long as the file system allows still gets its temporary file.
    const std::string longName(251, 'n');
    std::string why;
    EXPECT_TRUE(WriteFileAtomic(tmp / (longName + ".gif"), bytes, &why)) << why;
}

// A signal that ends the program while a file is being written leaves no
// temporary file behind.
TEST(FileSafety, SignalsRemoveTemporaryFiles) {
    TempDir tmp;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RemoveTemporaryFilesOnSignals();
        // Large enough that writing and flushing it takes a while.
        const std::vector<uint8_t> big(size_t(256) << 20, 7);
        WriteFileAtomic(tmp / "big.gif", big);
        ::_exit(0);
    }
    // Wait for the temporary file to appear, then end the writer.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(tmp.Path())) seen = seen || e.path().extension() == ".tmp";
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!seen || !WIFSIGNALED(status)) GTEST_SKIP() << "the write ended before the signal came";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Listing(tmp.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zopra
