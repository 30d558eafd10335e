// zopra-cli run as hostile but realistic users run it: closed or full
// standard output, outputs that are devices, FIFOs or the input itself,
// awkward names, unreadable folders, and backups inside the source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "AtomicFile.h"
#include "EngineTestUtil.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

test::ProgramRun Cli(const fs::path& dir, const std::vector<std::string>& args, test::RunSettings settings = {}) {
    settings.workDir = dir;
    return test::RunProgram(test::CliPath(), args, settings);
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class CliSafety : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
        anim_ = test::Encode(test::Shrinkable());
    }
    TempDir tmp_;
    std::vector<uint8_t> anim_;
};

// With standard output closed, nothing the program prints may land in a
// file it writes; the report that could not be written fails the run.
TEST_F(CliSafety, ClosedStandardOutputNeverReachesResults) {
    for (int i = 0; i < 12; ++i) WriteBytes(tmp_ / "in" / (std::to_string(i) + ".gif"), anim_);
    const auto r = Cli(tmp_.Path(), {"optimize", "-j", "2", "in"}, {.closeOut = true});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(tmp_ / "in")) {
        const std::vector<uint8_t> bytes = ReadBytes(e.path());
        ASSERT_GE(bytes.size(), 6u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GIF8") << e.path();
        EXPECT_LT(bytes.size(), anim_.size());
    }
}

TEST_F(CliSafety, AReportThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    WriteBytes(tmp_ / "a.gif", anim_);
    const auto r = Cli(tmp_.Path(), {"optimize", "--dry-run", "a.gif"}, {.output = "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
}

// Outputs that are not regular files, or that are the input, are refused
// with one line, before anything is read or written.
TEST_F(CliSafety, OutputsThatMustNotBeWrittenAreRefused) {
    WriteBytes(tmp_ / "a.gif", anim_);
    WriteBytes(tmp_ / "clip.mp4", {'n', 'o', 't', ' ', 'a', ' ', 'v', 'i', 'd', 'e', 'o'});
    ASSERT_EQ(::mkfifo((tmp_ / "fifo.gif").c_str(), 0644), 0);
    fs::create_directories(tmp_ / "dir.gif");
    fs::create_symlink("a.gif", tmp_ / "link.gif");
    const std::vector<std::vector<std::string>> cases = {
        {"resave", "a.gif", "fifo.gif"},     {"resave", "a.gif", "a.gif"},        {"resave", "a.gif", "./a.gif"},
        {"resave", "a.gif", "link.gif"},     {"resave", "a.gif", "dir.gif"},      {"video2gif", "clip.mp4", "clip.mp4"},
        {"video2gif", "clip.mp4", "fifo.gif"}, {"palette", "a.gif", "a.gif"},     {"palette", "a.gif", "fifo.gif"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        const auto r = Cli(tmp_.Path(), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(args[2]), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadBytes(tmp_ / "a.gif"), anim_);
    EXPECT_EQ(ReadBytes(tmp_ / "clip.mp4").size(), 11u);
    struct stat st {};
    ASSERT_EQ(::stat((tmp_ / "fifo.gif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A FIFO where a result would go in the target folder.
    fs::create_directories(tmp_ / "out");
    ASSERT_EQ(::mkfifo((tmp_ / "out/a.gif").c_str(), 0644), 0);
    const auto r = Cli(tmp_.Path(), {"optimize", "--out", "out", "a.gif"});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(::stat((tmp_ / "out/a.gif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The report: failures on standard error too, names that cannot break the
// table, the size of files that failed, long names, and one-line errors.
TEST_F(CliSafety, ReportsEveryFileOnItsOwnLine) {
    const std::string newline = "two\nlines.gif", latin1 = "caf\xe9.gif", longName = std::string(251, 'n') + ".gif";
    for (const std::string& name : {newline, latin1, longName, std::string("ro.gif")})
        WriteBytes(tmp_ / "in" / name, anim_);
    ::chmod((tmp_ / "in/ro.gif").c_str(), 0444);
    const auto r = Cli(tmp_.Path(), {"optimize", "in"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Header, four rows and the total.
    EXPECT_EQ(Lines(r.out), 6u) << r.out;
    EXPECT_NE(r.out.find("in/two\\nlines.gif"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in/caf\\xe9.gif"), std::string::npos) << r.out;
    const std::string size = std::to_string(anim_.size());
    const size_t row = r.out.find("in/ro.gif");
    ASSERT_NE(row, std::string::npos);
    const std::string roRow = r.out.substr(row, r.out.find('\n', row) - row);
    EXPECT_NE(roRow.find(size), std::string::npos) << roRow;
    EXPECT_NE(roRow.find("read-only"), std::string::npos) << roRow;
    EXPECT_EQ(r.err, "zopra-cli: in/ro.gif: read-only\n");
    EXPECT_LT(ReadBytes(tmp_ / "in" / longName).size(), anim_.size());
    EXPECT_EQ(ReadBytes(tmp_ / "in/ro.gif"), anim_);

    // A folder that cannot be used: one line, no usage text.
    const auto bad = Cli(tmp_.Path(), {"optimize", "--out", "missing", "in"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(Lines(bad.err), 1u) << bad.err;
}

// With -r, where backups and results go is not a source even inside it;
// a sub-folder that cannot be listed fails the run.
TEST_F(CliSafety, RecursiveRunsSkipBackupsAndReportUnreadableFolders) {
    WriteBytes(tmp_ / "in/a.gif", anim_);
    WriteBytes(tmp_ / "in/bak/old.gif", anim_);
    const auto r = Cli(tmp_.Path(), {"optimize", "-r", "--backup", "in/bak", "in"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("old.gif"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(tmp_ / "in/bak/old.gif"), anim_);
    EXPECT_EQ(ReadBytes(tmp_ / "in/bak/a.gif"), anim_);

    // Root reads every folder: run as another user then.
    TempDir shared;
    ::chmod(shared.Path().c_str(), 0777);
    WriteBytes(shared / "in/a.gif", anim_);
    WriteBytes(shared / "in/locked/b.gif", anim_);
    for (const char* p : {"in", "in/a.gif"}) ::chmod((shared / p).c_str(), 0777);
    ::chmod((shared / "in/locked").c_str(), 0);
    const int user = ::geteuid() == 0 ? 65534 : -1;
    const auto locked = Cli(shared.Path(), {"optimize", "-r", "--dry-run", "in"}, {.runAsUser = user});
    ::chmod((shared / "in/locked").c_str(), 0755);
    if (locked.exitCode == 126 || locked.exitCode == 127)
        GTEST_SKIP() << "zopra-cli cannot be run as user " << user << " from where it is built";
    EXPECT_EQ(locked.exitCode, 1) << locked.out << locked.err;
    EXPECT_NE(locked.err.find("in/locked"), std::string::npos) << locked.err;
    EXPECT_NE(locked.out.find("in/a.gif"), std::string::npos) << locked.out;
}

// A result name in the target folder that is a link to another file is
// left alone, whatever the link's file is.
TEST_F(CliSafety, ResultsNeverGoThroughLinks) {
    WriteBytes(tmp_ / "src/x.gif", anim_);
    WriteBytes(tmp_ / "notes.txt", {'n', 'o', 't', 'e', 's'});
    ::chmod((tmp_ / "notes.txt").c_str(), 0444);
    fs::create_directories(tmp_ / "out");
    fs::create_symlink("../notes.txt", tmp_ / "out/x.gif");
    const auto r = Cli(tmp_.Path(), {"optimize", "--out", "out", "src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the target is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(tmp_ / "notes.txt"), (std::vector<uint8_t>{'n', 'o', 't', 'e', 's'}));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "out/x.gif"));
}

// A GIF reached through a symbolic link may lie anywhere: it is left alone
// and reported however it is reached (a folder, -r, named itself), unless
// links are followed. Then the file it names is optimized where it is, the
// link stays a link, and a copy in --out or --backup takes the link's name
// as a regular file.
TEST_F(CliSafety, LinksToFilesAreLeftAloneUnlessFollowed) {
    struct Case {
        std::vector<std::string> args;
        bool follow;
        const char* copy;  // the link's copy, below tmp_ (out or backup), or ""
    };
    const Case cases[] = {
        {{"optimize", "-r", "--lossy", "40", "tree"}, false, ""},
        {{"optimize", "tree/sub"}, false, ""},
        {{"optimize", "tree/sub/link.gif"}, false, ""},
        {{"optimize", "--method", "max", "-r", "--out", "out", "tree"}, false, ""},
        {{"optimize", "--follow-links", "-r", "tree"}, true, ""},
        {{"optimize", "--follow-links", "--backup", "bak", "tree/sub/link.gif"}, true, "bak/link.gif"},
        {{"optimize", "--follow-links", "-r", "--out", "out", "tree"}, true, "out/sub/link.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove_all(tmp_ / "tree");
        fs::remove_all(tmp_ / "outside");
        fs::remove_all(tmp_ / "out");
        fs::remove_all(tmp_ / "bak");
        fs::create_directories(tmp_ / "out");
        fs::create_directories(tmp_ / "bak");
        WriteBytes(tmp_ / "outside/precious.gif", anim_);
        WriteBytes(tmp_ / "tree/sub/own.gif", anim_);
        fs::create_symlink("../../outside/precious.gif", tmp_ / "tree/sub/link.gif");
        const auto r = Cli(tmp_.Path(), c.args);
        EXPECT_TRUE(fs::is_symlink(tmp_ / "tree/sub/link.gif"));
        if (!c.follow) {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("tree/sub/link.gif: symbolic link, not followed\n"), std::string::npos) << r.err;
            EXPECT_EQ(ReadBytes(tmp_ / "outside/precious.gif"), anim_);
            EXPECT_FALSE(fs::exists(tmp_ / "out/sub/link.gif"));
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::vector<uint8_t> now = ReadBytes(tmp_ / "outside/precious.gif");
        if (std::string(c.copy).rfind("out/", 0) == 0) {
            EXPECT_EQ(now, anim_);
        } else {
            EXPECT_LT(now.size(), anim_.size());
        }
        if (*c.copy) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp_ / c.copy))) << c.copy;
            const std::vector<uint8_t> copy = ReadBytes(tmp_ / c.copy);
            if (std::string(c.copy).rfind("bak/", 0) == 0) {
                EXPECT_EQ(copy, anim_);
            } else {
                EXPECT_LT(copy.size(), anim_.size());
            }
        }
    }
}

// Whatever goes by a GIF's name in a folder but a folder (a dangling link,
// a link to a device, a FIFO) gets a row saying why it is left alone: none
// is passed over in silence, and none is read.
TEST_F(CliSafety, EverythingByAGifsNameIsReported) {
    WriteBytes(tmp_ / "in/ok.gif", anim_);
    fs::create_symlink("nowhere.gif", tmp_ / "in/dangling.gif");
    fs::create_symlink("/dev/zero", tmp_ / "in/zero.gif");
    ASSERT_EQ(::mkfifo((tmp_ / "in/fifo.gif").c_str(), 0644), 0);
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "--follow-links" : "links left alone");
        std::vector<std::string> args{"optimize", "--dry-run", "in"};
        if (follow) args.insert(args.begin() + 1, "--follow-links");
        const auto r = Cli(tmp_.Path(), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("in/ok.gif"), std::string::npos) << r.out;
        // What is no regular file is said as such, as the JSON report's kind
        // (not_regular) says it.
        EXPECT_NE(r.err.find("in/fifo.gif: not a regular file"), std::string::npos) << r.err;
        for (const auto& [link, followed] : {std::pair{"in/dangling.gif", ": cannot read the file"},
                                             std::pair{"in/zero.gif", ": not a regular file"}}) {
            const std::string said = follow ? followed : ": symbolic link, not followed";
            EXPECT_NE(r.err.find(link + said), std::string::npos) << r.err;
        }
    }
}

// A valid GIF past what Zopra reads (more images than it holds, frames of
// more pixels than a read takes) is called what it is in every command:
// too large for the memory budget when that is said first, otherwise too
// large for Zopra, with the limit. Nothing is written from the part read.
TEST_F(CliSafety, FilesPastTheReadersLimitsAreCalledSo) {
    // 32,768 frames of one pixel.
    std::vector<uint8_t> many{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int k = 0; k < 32768; ++k) {
        const uint8_t image[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
        many.insert(many.end(), std::begin(image), std::end(image));
    }
    many.push_back(0x3B);
    // Two frames of 32,768 x 32,768 pixels: 2^31, past the 2^30 a read takes.
    std::vector<uint8_t> wide{'G', 'I', 'F', '8', '9', 'a', 0, 0x80, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int k = 0; k < 2; ++k) {
        const uint8_t image[] = {0x2C, 0, 0, 0, 0, 0, 0x80, 0, 0x80, 0, 2, 2, 0x44, 0x01, 0};
        wide.insert(wide.end(), std::begin(image), std::end(image));
    }
    wide.push_back(0x3B);
    WriteBytes(tmp_ / "many.gif", many);
    WriteBytes(tmp_ / "wide.gif", wide);
    const std::string frames = "too large for Zopra: more than 32,767 frames, the most Zopra reads";
    const std::string pixels = "too large for Zopra: its frames hold more than 1,073,741,824 pixels, the most Zopra reads";
    struct Case {
        std::vector<std::string> args;
        std::string file, said;
    };
    // A budget that takes these files (their declared pixels need some
    // gigabytes) whatever the machine's memory, and one that does not.
    const std::string ample = "--memory-budget=100000", small = "--memory-budget=100";
    const Case cases[] = {
        {{"resave", ample, "many.gif", "out.gif"}, "many.gif", frames},
        {{"resave", ample, "wide.gif", "out.gif"}, "wide.gif", pixels},
        {{"optimize", ample, "--dry-run", "many.gif"}, "many.gif", frames},
        {{"optimize", ample, "--method", "max", "wide.gif"}, "wide.gif", pixels},
        {{"resave", small, "many.gif", "out.gif"}, "many.gif", "too large for the memory budget"},
        {{"optimize", small, "wide.gif"}, "wide.gif", "too large for the memory budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = Cli(tmp_.Path(), c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.file + ": " + c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(tmp_ / "out.gif"));
    }
    EXPECT_EQ(ReadBytes(tmp_ / "many.gif"), many);
    EXPECT_EQ(ReadBytes(tmp_ / "wide.gif"), wide);
    // info describes such a file without calling it damaged.
    const auto info = Cli(tmp_.Path(), {"info", "many.gif", "wide.gif"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("many.gif: screen 1 x 1, 32768 frames"), std::string::npos);
    EXPECT_NE(info.out.find("  " + frames + "\n"), std::string::npos);
    EXPECT_NE(info.out.find("  frame 32767: "), std::string::npos);
    EXPECT_NE(info.out.find("wide.gif: screen 32768 x 32768, 2 frames"), std::string::npos);
    EXPECT_NE(info.out.find("  " + pixels + "\n"), std::string::npos);
    EXPECT_EQ(info.out.find("damaged"), std::string::npos) << info.out.substr(0, 2000);
}

// A file that another program empties while it is optimized is reported,
// and the run goes on with the next file: the program is never ended by
// the file shrinking under it.
TEST_F(CliSafety, AFileShortenedDuringTheRunEndsNothing) {
    // Frames of noise, which the searching encoder takes a while over.
    test::GifPlan plan{.W = 160, .H = 160};
    plan.Colors.clear();
    for (uint32_t i = 0; i < 256; ++i) plan.Colors.push_back(i * 0x010101u);
    uint32_t seed = 7;
    for (int f = 0; f < 60; ++f) {
        std::vector<uint8_t> pixels(160 * 160);
        for (uint8_t& p : pixels) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        plan.Frames.push_back({.W = 160, .H = 160, .Pixels = pixels});
    }
    const std::vector<uint8_t> big = test::Encode(plan);
    ASSERT_GT(big.size(), size_t(::sysconf(_SC_PAGESIZE)));
    WriteBytes(tmp_ / "in/a.gif", big);
    WriteBytes(tmp_ / "in/b.gif", anim_);
    std::thread shorten([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        fs::resize_file(tmp_ / "in/a.gif", 0);
    });
    const auto r = Cli(tmp_.Path(), {"optimize", "--method", "max", "-j", "1", "in"});
    shorten.join();
    EXPECT_LT(r.exitCode, 128) << "ended by signal " << r.exitCode - 128;
    EXPECT_NE(r.out.find("in/b.gif"), std::string::npos) << r.out << r.err;
    EXPECT_LT(ReadBytes(tmp_ / "in/b.gif").size(), anim_.size());
    if (r.exitCode == 1) {
        EXPECT_NE(r.err.find("changed while optimizing"), std::string::npos) << r.err;
    }
    for (const auto& e : fs::directory_iterator(tmp_ / "in")) EXPECT_FALSE(IsTemporaryFileName(e.path().filename()));
}

// A replaced file is on disk before its name changes, and the new name is
// on disk before the program goes on: after a power cut the file is either
// the old one or the new one, never empty. Seen through the system calls.
TEST_F(CliSafety, ReplacedFilesReachTheDiskBeforeAndAfterTheRename) {
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
    WriteBytes(tmp_ / "a.gif", anim_);
    // The leak checker of a sanitizer build cannot work under ptrace.
    const auto r = test::RunProgram(strace, {"-f", "-o", (tmp_ / "calls").string(), "-e", "trace=openat,fsync,rename,renameat,renameat2",
                                             "-E", "ASAN_OPTIONS=detect_leaks=0", test::CliPath(), "optimize", "a.gif"},
                                    {.workDir = tmp_.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_LT(ReadBytes(tmp_ / "a.gif").size(), anim_.size());
    const std::string calls = test::ReadText(tmp_ / "calls");
    // Each step must come after the one before it: the folder is opened
    // first, and flushed through that descriptor after the rename.
    size_t at = 0;
    for (const char* step : {"O_DIRECTORY", ".zopra-", "fsync(", "rename", "fsync("}) {
        const size_t found = calls.find(step, at);
        ASSERT_NE(found, std::string::npos) << "no " << step << " after offset " << at << " in:\n" << calls;
        at = found + 1;
    }
}

}  // namespace
}  // namespace zopra
