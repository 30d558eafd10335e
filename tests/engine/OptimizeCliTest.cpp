// zopra-cli optimize run as a program: which files a folder gives, the
// table, where results go, and the exit codes.
#include <gtest/gtest.h>

#include "EngineTestUtil.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using CliRun = test::ProgramRun;

// Runs zopra-cli optimize with the arguments in Dir.
CliRun Optimize(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{"optimize"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram(test::CliPath(), all, {.workDir = dir});
}

class OptimizeCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
        anim_ = test::Encode(test::Shrinkable());
        WriteBytes(tmp_ / "in/anim.gif", anim_);
        WriteBytes(tmp_ / "in/UPPER.GIF", anim_);
        WriteBytes(tmp_ / "in/notes.txt", {'h', 'i'});
        WriteBytes(tmp_ / "in/sub/deep.gif", anim_);
    }
    TempDir tmp_;
    std::vector<uint8_t> anim_;
};

TEST_F(OptimizeCli, FolderDryRunReportsWithoutWriting) {
    const CliRun r = Optimize(tmp_.Path(), {"--dry-run", "in"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("File"), std::string::npos);
    EXPECT_NE(r.out.find("Optimized"), std::string::npos);
    EXPECT_NE(r.out.find("in/anim.gif"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in/UPPER.GIF"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("deep.gif"), std::string::npos) << r.out;  // only with -r
    EXPECT_NE(r.out.find("%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSaved: "), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(tmp_ / "in/anim.gif"), anim_);
    EXPECT_EQ(test::Listing(tmp_.Path()), (std::vector<std::string>{"in/UPPER.GIF", "in/anim.gif", "in/notes.txt", "in/sub/deep.gif"}));
}

// A file named several ways (through its folder, directly, with "./", and
// with --follow-links by a link) is done once, under the first of its
// names; the rows come in the order of the names even when files finish
// out of order. Without --follow-links the link is a name of its own, left
// alone, and never takes the place of the file it names.
TEST_F(OptimizeCli, FileNamedTwiceIsDoneOnceAndRowsKeepTheirOrder) {
    for (int n = 0; n < 12; ++n) WriteBytes(tmp_ / "in" / ("n" + std::to_string(n + 10) + ".gif"), anim_);
    fs::create_symlink("anim.gif", tmp_ / "in/a-link.gif");
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "--follow-links" : "links left alone");
        WriteBytes(tmp_ / "in/anim.gif", anim_);
        fs::remove_all(tmp_ / "out");
        fs::create_directories(tmp_ / "out");
        std::vector<std::string> args{"-j", "2", "--out", "out", "in", "in/anim.gif", "./in/UPPER.GIF", "in/sub/deep.gif"};
        if (follow) args.insert(args.begin(), "--follow-links");
        const CliRun r = Optimize(tmp_.Path(), args);
        EXPECT_EQ(r.exitCode, follow ? 0 : 1) << r.out << r.err;
        std::vector<std::string> rows;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = r.out.substr(at, end - at);
            if (line.rfind("in/", 0) == 0 || line.rfind("./in/", 0) == 0) rows.push_back(line.substr(0, line.find(' ')));
        }
        // With links followed the file runs once, under the link's name
        // (the first), which its result takes.
        std::vector<std::string> expected{"in/a-link.gif"};
        if (!follow) expected.push_back("in/anim.gif");
        for (int n = 0; n < 12; ++n) expected.push_back("in/n" + std::to_string(n + 10) + ".gif");
        expected.push_back("in/UPPER.GIF");
        expected.push_back("in/sub/deep.gif");
        EXPECT_EQ(rows, expected) << r.out;
        if (!follow) {
            EXPECT_EQ(r.err, "zopra-cli: in/a-link.gif: symbolic link, not followed\n");
        }
        EXPECT_EQ(test::Listing(tmp_ / "out").size(), 15u);
        if (follow) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp_ / "out/a-link.gif")));
        }
    }
}

TEST_F(OptimizeCli, RecursiveIntoTargetFolder) {
    fs::create_directories(tmp_ / "out");
    const CliRun r = Optimize(tmp_.Path(), {"-r", "-j", "2", "--method", "best", "--out", "out", "in"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(test::Listing(tmp_ / "out"), (std::vector<std::string>{"UPPER.GIF", "anim.gif", "sub/deep.gif"}));
    EXPECT_LT(ReadBytes(tmp_ / "out/sub/deep.gif").size(), anim_.size());
    EXPECT_EQ(ReadBytes(tmp_ / "in/sub/deep.gif"), anim_);
}

// With -r, a symbolic link to a folder outside the folder given is not
// entered unless --follow-links says so; the help tells it.
TEST_F(OptimizeCli, RecursiveStaysInsideTheTreeUnlessToldToFollowLinks) {
    WriteBytes(tmp_ / "elsewhere/far.gif", anim_);
    fs::create_directory_symlink("../elsewhere", tmp_ / "in/far-link");
    fs::create_directory_symlink("sub", tmp_ / "in/near-link");
    const CliRun inside = Optimize(tmp_.Path(), {"-r", "--dry-run", "in"});
    EXPECT_EQ(inside.exitCode, 0) << inside.out;
    EXPECT_EQ(inside.out.find("far.gif"), std::string::npos) << inside.out;
    // The folder reached through the inner link is listed once.
    const size_t deep = inside.out.find("deep.gif");
    EXPECT_NE(deep, std::string::npos) << inside.out;
    EXPECT_EQ(inside.out.find("deep.gif", deep + 1), std::string::npos) << inside.out;
    const CliRun followed = Optimize(tmp_.Path(), {"-r", "--follow-links", "--dry-run", "in"});
    EXPECT_EQ(followed.exitCode, 0) << followed.out;
    EXPECT_NE(followed.out.find("in/far-link/far.gif"), std::string::npos) << followed.out;
    const CliRun help = test::RunProgram(test::CliPath(), {"--help"});
    EXPECT_NE(help.out.find("--follow-links"), std::string::npos) << help.out;
}

TEST_F(OptimizeCli, ReplacesWithBackupAndFailsOnDamagedFiles) {
    std::vector<uint8_t> damaged = anim_;
    damaged.resize(damaged.size() / 2);
    WriteBytes(tmp_ / "in/damaged.gif", damaged);
    fs::create_directories(tmp_ / "bak");
    const CliRun r = Optimize(tmp_.Path(), {"--backup=bak", "in/anim.gif", "in/damaged.gif"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("damaged file, not optimized"), std::string::npos) << r.out;
    EXPECT_LT(ReadBytes(tmp_ / "in/anim.gif").size(), anim_.size());
    EXPECT_EQ(ReadBytes(tmp_ / "bak/anim.gif"), anim_);
    EXPECT_EQ(ReadBytes(tmp_ / "in/damaged.gif"), damaged);
}

TEST_F(OptimizeCli, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--method", "fast", "in"},
        {"-j", "0", "in"},
        {"--out"},
        {"--frobnicate", "in"},
        {"--out", "in", "--backup", "in", "in"},
        {"--out", "missing", "in"},
        {"--backup", "in/.", "in"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(Optimize(tmp_.Path(), args).exitCode, 2) << line;
    }
    EXPECT_EQ(ReadBytes(tmp_ / "in/anim.gif"), anim_);
}

}  // namespace
}  // namespace zopra
