// What the batch run must never do to a user's files: overwrite a backup of
// the true original, lose another program's change, replace what is not a
// regular file, split hard links, replace read-only files, or widen who may
// read a file and lose its owner or attributes.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "AtomicFile.h"
#include "EngineTestUtil.h"
#include "cBatchRun.h"
#include "cFolderScan.h"

namespace zopra::test {
// While set, fsync fails on folders.
std::atomic<bool> g_failFolderFlush{false};
}  // namespace zopra::test

// Stands in for the system's fsync: fails on folders while a test asks it
// to, as a disk that reports an input/output error would.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (zopra::test::g_failFolderFlush && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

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
// A shared folder flush serves only the writes renamed before it began: one
// under way when a write asks is not its flush. Writes that wait together
// share the next one, and each gets the outcome of the flush that served it.
TEST(FileSafety, SharedFolderFlushServesOnlyWritesRenamedBeforeIt) {
    TempDir tmp;
    const int dir = ::open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::mutex m;
    std::condition_variable cv;
    bool firstStarted = false, release = false;
    std::atomic<int> flushes{0};
    cFolderFlushes shared([&](int) {
        const int n = ++flushes;
        if (n != 1) return 0;
        // The first flush fails, after the later writes have asked.
        std::unique_lock<std::mutex> guard(m);
        firstStarted = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
        return EIO;
    });
    int first = -1, second = -1, third = -1;
    std::thread a([&] { first = shared.Flush(dir); });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return firstStarted; });
    }
    std::thread b([&] { second = shared.Flush(dir); });
    std::thread c([&] { third = shared.Flush(dir); });
    // Time for both to ask while the first flush is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> guard(m);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(first, EIO);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(flushes.load(), 2);
    ::close(dir);
}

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
// change is what stays, and the file is left alone.
TEST(FileSafety, ChangesByOthersDuringOptimizationWin) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file);
        const char* reason;
        // The file's bytes afterwards; empty: the file is gone.
        std::vector<uint8_t> (*after)();
    };
    const Case cases[] = {
        {"rewritten", [](const fs::path& f) { WriteBytes(f, Version(64)); }, "changed while optimizing", [] { return Version(64); }},
        {"replaced by rename",
         [](const fs::path& f) {
             WriteBytes(f.parent_path() / "new", Version(64));
             fs::rename(f.parent_path() / "new", f);
         },
         "changed while optimizing", [] { return Version(64); }},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, "changed while optimizing", [] { return std::vector<uint8_t>{}; }},
        // Emptied in place: a mapping of the file would end the process.
        {"truncated", [](const fs::path& f) { fs::resize_file(f, 0); }, "changed while optimizing",
         [] { return std::vector<uint8_t>{}; }},
        // The same size and the same time stamp, as an edit within one
        // second looks on a file system that keeps whole seconds.
        {"edited within its time stamp",
         [](const fs::path& f) {
             struct stat st {};
             ASSERT_EQ(::stat(f.c_str(), &st), 0);
             std::vector<uint8_t> edited = Version(256);
             edited[20] ^= 0xFF;  // a palette entry
             WriteBytes(f, edited);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         },
         "changed while optimizing",
         [] {
             std::vector<uint8_t> edited = Version(256);
             edited[20] ^= 0xFF;
             return edited;
         }},
        {"made read-only", [](const fs::path& f) { fs::permissions(f, fs::perms(0444)); }, "read-only",
         [] { return Version(256); }},
        {"given another name", [](const fs::path& f) { fs::create_hard_link(f, f.parent_path() / "other.gif"); },
         "has other hard links", [] { return Version(256); }},
        {"replaced by a link",
         [](const fs::path& f) {
             WriteBytes(f.parent_path() / "elsewhere.gif", Version(64));
             fs::remove(f);
             fs::create_symlink("elsewhere.gif", f);
         },
         "changed while optimizing", [] { return Version(64); }},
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
        EXPECT_EQ(r.Reason, c.reason);
        // The report names the file: its reason does not name it again.
        EXPECT_EQ(r.Detail.find("x.gif"), std::string::npos) << r.Detail;
        const std::vector<uint8_t> after = c.after();
        if (fs::exists(file)) {
            EXPECT_EQ(ReadBytes(file), after);
        }
        EXPECT_EQ(fs::exists(file), !after.empty() || std::string(c.name) == "truncated");
        for (const std::string& name : Listing(tmp.Path())) EXPECT_FALSE(IsTemporaryFileName(name)) << name;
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
        {"read-only", [](const fs::path& f) { fs::permissions(f, fs::perms(0444)); }, "read-only"},
        {"hard link", [](const fs::path& f) { fs::create_hard_link(f, f.parent_path() / "other.gif"); }, "has other hard links"},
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
        eError error;
    };
    cWriteOptions noReplace, expected, newMode;
    noReplace.NoReplace = true;
    expected.Expected = cFileStamp{};
    newMode.NewFileMode = 0600u;
    const Case cases[] = {
        {"fifo", {}, eError::NotRegular},
        {"dir", {}, eError::NotRegular},
        {"there", noReplace, eError::Exists},
        {"there", expected, eError::Changed},
        // A link is never followed: the file it names stays as it is.
        {"link", {}, eError::TargetIsLink},
        {"new", newMode, eError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const cStatus written = WriteFileAtomic(tmp / c.target, bytes, c.options);
        EXPECT_EQ(written.Code(), c.error) << written.Text();
    }
    EXPECT_EQ(ReadBytes(tmp / "there"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ModeOf(tmp / "new"), 0600u);
    EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{"fifo", "link", "new", "there"}));

    // A name as long as the file system allows still gets its temporary file.
    const std::string longName(251, 'n');
    const cStatus written = WriteFileAtomic(tmp / (longName + ".gif"), bytes);
    EXPECT_TRUE(written) << written.Text();
}

// A name in the target or backup folder that is a symbolic link, or a
// folder on the way that is one, is never written through: the file it
// names stays as it is, even a read-only one.
TEST(FileSafety, LinksInTargetAndBackupFoldersAreLeftAlone) {
    struct Case {
        const char* name;
        bool target;        // --out, or else a backup
        const char* link;   // the link's place below the folder
        fs::path fileName;  // the file's path below the folder
        const char* reason;
    };
    const Case cases[] = {
        {"target name", true, "x.gif", "x.gif", "the target is a symbolic link"},
        {"backup name", false, "x.gif", "x.gif", "the target is a symbolic link"},
        {"target sub-folder", true, "sub", "sub/x.gif", "cannot write the result"},
        {"backup sub-folder", false, "sub", "sub/x.gif", "cannot write the backup"},
        // Nothing is made through the link on the way either.
        {"target folder below a link", true, "sub", "sub/deeper/x.gif", "cannot write the result"},
        {"backup folder below a link", false, "sub", "sub/deeper/x.gif", "cannot write the backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp / "src/x.gif", folder = tmp / "out", notes = tmp / "notes.txt";
        WriteBytes(file, Version(256));
        WriteBytes(notes, {'k', 'e', 'e', 'p'});
        fs::permissions(notes, fs::perms(0444));
        fs::create_directories(folder);
        fs::create_directories(tmp / "elsewhere");
        // What looks like a leftover of an ended run, where no write of
        // this run goes: the sweep never reaches it through the link.
        const fs::path leftover = tmp / "elsewhere/.zopra-leftover01.tmp";
        WriteBytes(leftover, {1, 2, 3});
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
        fs::create_symlink(std::string(c.link) == "sub" ? tmp / "elsewhere" : notes, folder / c.link);
        cBatchOptions o;
        if (c.target)
            o.TargetFolder = folder;
        else
            o.BackupFolder = folder;
        cBatchRun run(o);
        run.Pipeline(test::CutPalette(2, 2));
        const cFileResult r = run.Run({{file, c.fileName}})[0];
        EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
        EXPECT_EQ(r.Reason, c.reason) << r.Detail;
        EXPECT_EQ(ReadBytes(notes), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(ReadBytes(file), Version(256));
        EXPECT_EQ(Listing(tmp / "elsewhere"), std::vector<std::string>{".zopra-leftover01.tmp"});
        EXPECT_FALSE(fs::exists(tmp / "elsewhere/deeper"));
    }
}

// A folder that a scan listed and that is swapped for a link to another
// folder while the run goes on is not entered: the file of that name there
// is not replaced, nor is anything swept there.
TEST(FileSafety, AFolderSwappedForALinkDuringTheRunIsNotEntered) {
    TempDir tmp;
    WriteBytes(tmp / "tree/a.gif", Version(256));
    WriteBytes(tmp / "tree/sub/b.gif", Version(256));
    WriteBytes(tmp / "outside/b.gif", Version(128));
    const fs::path leftover = tmp / "outside/.zopra-leftover01.tmp";
    WriteBytes(leftover, {1, 2, 3});
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
    cFolderScan scan;
    scan.Recursive(true);
    scan.Scan(tmp / "tree", "*");
    ASSERT_EQ(scan.Files().size(), 2u);
    std::vector<cBatchFile> files;
    for (const cFoundFile& f : scan.Files()) {
        const cFolderIdentity& id = scan.Folders()[f.Folder];
        files.push_back({tmp / "tree" / f.Path, f.Path, true, id.Device, id.Inode});
    }
    bool swapped = false;
    cBatchRun run;
    run.Pipeline([&](cGIF& g, const OptimizeOptions& o, iProgress& p) {
        if (!swapped) {
            swapped = true;
            fs::rename(tmp / "tree/sub", tmp / "tree/moved");
            fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub");
        }
        return test::CutPalette(2, 2)(g, o, p);
    });
    const std::vector<cFileResult> r = run.Run(files);
    EXPECT_EQ(r[0].Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(r[1].Outcome, eFileOutcome::Failed);
    EXPECT_EQ(r[1].Reason, "changed while optimizing");
    EXPECT_EQ(ReadBytes(tmp / "outside/b.gif"), Version(128));
    EXPECT_EQ(ReadBytes(tmp / "tree/moved/b.gif"), Version(256));
    EXPECT_TRUE(fs::exists(leftover));
}

// Pixels that point past their colour table play black in some browsers
// and transparent in others: such a file is left as it is.
TEST(FileSafety, PixelsBeyondTheColourTableLeaveTheFileAlone) {
    // Four colours, then the table cut to two entries: pixels 2 and 3 point
    // past it.
    std::vector<uint8_t> bytes = test::Encode(test::Shrinkable());
    test::GifPlan plan{.W = 4, .H = 4};
    plan.Frames = {{.W = 4, .H = 4, .Pixels = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}}};
    bytes = test::Encode(plan);
    ASSERT_EQ(bytes[10] & 0x87, 0x81);  // a global table of 4 entries
    bytes[10] = uint8_t((bytes[10] & ~0x07) | 0x00);
    bytes.erase(bytes.begin() + 13 + 6, bytes.begin() + 13 + 12);
    ASSERT_TRUE(test::Decode(bytes).HasPixelsBeyondColorTables());
    for (const eMethod method : {MinimumBoundingRectangle, UseMaximum}) {
        SCOPED_TRACE(method);
        TempDir tmp;
        const fs::path file = tmp / "x.gif";
        WriteBytes(file, bytes);
        cBatchOptions o;
        o.Optimize.Method = method;
        cBatchRun run(o);
        const cFileResult r = run.Run({{file, {}}})[0];
        EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
        EXPECT_EQ(r.Reason, "plays differently across browsers: pixels beyond the colour table");
        EXPECT_EQ(ReadBytes(file), bytes);
    }
    EXPECT_FALSE(test::Decode(test::Encode(test::Shrinkable())).HasPixelsBeyondColorTables());
}

// A folder's default ACL, which new files there get, never reaches a
// replaced file: it keeps exactly the original's access.
TEST(FileSafety, AFoldersDefaultAclDoesNotWidenAReplacedFile) {
    TempDir tmp;
    const fs::path file = tmp / "src/x.gif";
    WriteBytes(file, Version(256));
    ::chmod(file.c_str(), 0600);
    // user::rwx, user 12345: rw-, group::---, mask::rw-, other::---
    const std::vector<uint8_t> acl = test::PosixAcl({{0x01, 7, 0}, {0x02, 6, 12345}, {0x04, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}});
    if (::setxattr((tmp / "src").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on " << tmp.Path() << ": " << std::strerror(errno);
    ASSERT_EQ(RunOne({}, file).Outcome, eFileOutcome::Optimized);
    char got[64];
    EXPECT_LT(::getxattr(file.c_str(), "system.posix_acl_access", got, sizeof got), 0);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(ModeOf(file), 0600u);
}

// Backups and results in a target folder take the original's group and
// ACL (as root); a user who may not give the copy the original's group
// gets a copy its own group may read no more than others may the original.
TEST(FileSafety, CopiesKeepTheOriginalsGroupAndAcl) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files other groups";
    TempDir tmp;
    const fs::path file = tmp / "src/x.gif", bak = tmp / "bak", out = tmp / "out";
    fs::create_directories(bak);
    fs::create_directories(out);
    WriteBytes(file, Version(256));
    ASSERT_EQ(::chown(file.c_str(), 0, 23456), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::vector<uint8_t> acl = test::PosixAcl({{0x01, 6, 0}, {0x02, 4, 12345}, {0x04, 4, 0}, {0x10, 4, 0}, {0x20, 0, 0}});
    const bool acls = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    ASSERT_EQ(RunOne({.TargetFolder = out}, file).Outcome, eFileOutcome::Optimized);
    ASSERT_EQ(RunOne({.BackupFolder = bak}, file).Outcome, eFileOutcome::Optimized);
    for (const fs::path& copy : {out / "x.gif", bak / "x.gif"}) {
        SCOPED_TRACE(copy);
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 23456u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (!acls) continue;
        std::vector<uint8_t> got(256);
        const ssize_t n = ::getxattr(copy.c_str(), "system.posix_acl_access", got.data(), got.size());
        ASSERT_GE(n, 0) << std::strerror(errno);
        got.resize(size_t(n));
        EXPECT_EQ(got, acl);
    }

    // A user outside the group: the backup and the result are the user's
    // own, and private, and the report says why.
    const uid_t nobody = 65534;
    if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    for (const char* option : {"--backup", "--out"}) {
        SCOPED_TRACE(option);
        TempDir mine;
        ::chmod(mine.Path().c_str(), 0755);
        fs::create_directories(mine / "src");
        fs::create_directories(mine / "copy");
        WriteBytes(mine / "src/x.gif", Version(256));
        for (const fs::path& p : {mine / "src", mine / "copy", mine / "src/x.gif"})
            ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((mine / "src/x.gif").c_str(), nobody, 23456), 0);
        ASSERT_EQ(::chmod((mine / "src/x.gif").c_str(), 0640), 0);
        const auto r = test::RunProgram(test::CliPath(), {"optimize", option, "copy", "src"},
                                        {.workDir = mine.Path(), .runAsUser = int(nobody)});
        if (r.exitCode == 126 || r.exitCode == 127)
            GTEST_SKIP() << "zopra-cli cannot be run as user " << nobody << " from where it is built";
        struct stat st {};
        ASSERT_EQ(::stat((mine / "copy/x.gif").c_str(), &st), 0) << r.out << r.err;
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(r.err.find("could not be kept"), std::string::npos) << r.out << r.err;
    }
}

// A folder that cannot be flushed after the rename: the file was replaced,
// and the report says so instead of "cannot replace". A backup whose
// folder cannot be flushed may not survive a crash: the original stays.
using test::g_failFolderFlush;

TEST(FileSafety, AFolderThatCannotBeFlushedIsReportedAsSuch) {
    TempDir tmp;
    const fs::path file = tmp / "src/x.gif", bak = tmp / "bak";
    fs::create_directories(bak);
    WriteBytes(file, Version(256));
    g_failFolderFlush = true;
    const cFileResult replaced = RunOne({}, file);
    const cFileResult backedUp = RunOne({.BackupFolder = bak}, file);
    g_failFolderFlush = false;
    EXPECT_EQ(replaced.Outcome, eFileOutcome::Optimized);
    EXPECT_EQ(replaced.Note.rfind("replaced, but the folder could not be flushed: ", 0), 0u) << replaced.Note;
    EXPECT_TRUE(replaced.NoteIsError);
    EXPECT_LT(ReadBytes(file).size(), Version(256).size());

    WriteBytes(file, Version(256));
    g_failFolderFlush = true;
    const cFileResult again = RunOne({.BackupFolder = bak}, file);
    g_failFolderFlush = false;
    (void)backedUp;
    EXPECT_EQ(again.Outcome, eFileOutcome::Failed);
    EXPECT_EQ(again.Reason, "cannot write the backup");
    EXPECT_EQ(ReadBytes(file), Version(256));
}

// Temporary files that a killed run left are removed by the next run that
// writes in their folder; those of writes under way (locked) and those
// newer than the run are not.
TEST(FileSafety, LeftoverTemporaryFilesAreRemovedByTheNextRun) {
    TempDir tmp;
    const fs::path file = tmp / "x.gif";
    WriteBytes(file, Version(256));
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(1);
    auto make = [&](const char* name, bool aged) {
        WriteBytes(tmp / name, {1, 2, 3});
        if (!aged) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(old.time_since_epoch()).count();
        const struct timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
        const struct timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), times, 0), 0);
    };
    make(".zopra-leftover01.tmp", true);
    make(".zopra-underway01.tmp", true);
    make(".zopra-newer00001.tmp", false);
    // Newer than the run: written by a run that started after this one.
    fs::last_write_time(tmp / ".zopra-newer00001.tmp", fs::file_time_type::clock::now() + std::chrono::hours(1));
    make("zopra-other.tmp", true);
    // Names that are not of the exact form runs make are the user's.
    make(".zopra-my thesis.tmp", true);
    make(".zopra-LEFTOVER01.tmp", true);
    make(".zopra-leftover012.tmp", true);
    // A leftover's name with another name too: removing it would lose the
    // other's contents.
    make(".zopra-hardlinked.tmp", true);
    fs::create_hard_link(tmp / ".zopra-hardlinked.tmp", tmp / "kept-by-link");
    // Another user's: never this run's to remove.
    make(".zopra-otheruser1.tmp", true);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::lchown((tmp / ".zopra-otheruser1.tmp").c_str(), 65534, 65534), 0);
    }
    // Held by another program's record lock: not left over.
    make(".zopra-recordlck1.tmp", true);
    const int recordFd = ::open((tmp / ".zopra-recordlck1.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(recordFd, 0);
    struct flock record {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(recordFd, F_OFD_SETLK, &record), 0);
    // Neither a link (not even to a leftover) nor a FIFO is touched.
    make(".zopra-target0001.tmp", true);
    fs::create_symlink(".zopra-target0001.tmp", tmp / ".zopra-alinktoit.tmp");
    ASSERT_EQ(::mkfifo((tmp / ".zopra-afifohere.tmp").c_str(), 0600), 0);
    // A write under way in another process holds its file locked.
    const int held = ::open((tmp / ".zopra-underway01.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::flock(held, LOCK_EX);
        (void)!::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(held);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(RunOne({}, file).Outcome, eFileOutcome::Optimized);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(recordFd);
    std::vector<std::string> kept{".zopra-recordlck1.tmp", ".zopra-LEFTOVER01.tmp", ".zopra-afifohere.tmp", ".zopra-alinktoit.tmp",
                                  ".zopra-hardlinked.tmp", ".zopra-leftover012.tmp", ".zopra-my thesis.tmp",
                                  ".zopra-newer00001.tmp", ".zopra-underway01.tmp", "kept-by-link", "x.gif",
                                  "zopra-other.tmp"};
    // (The link's own target is a leftover of this user's: it goes.)
    if (root) kept.push_back(".zopra-otheruser1.tmp");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Listing(tmp.Path()), kept);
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
