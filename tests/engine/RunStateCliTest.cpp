// zopra-cli optimize --state: a run remembers each file's outcome, and a
// later run with the same settings and state passes over the files nobody
// changed since without decoding them, in a record file and in each file's
// extended attribute alike.
#include <chrono>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <thread>

#include "EngineTestUtil.h"
#include "cRunState.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A picture large enough that decoding it takes more than a 1 MB budget,
// in a file much smaller than that; Shade makes files of other bytes.
std::vector<uint8_t> Large(uint16_t W, uint8_t Shade) {
    test::GifPlan s{.W = W, .H = 1024};
    s.Colors = {0x000000, uint32_t(Shade) * 0x010101u, 0x0000FF, 0xFF0000};
    s.Frames = {{.W = W, .H = 1024, .Fill = 1}};
    return test::Encode(s);
}

// The status of File's record in a --report json run's output ("" when
// there is none).
std::string StatusOf(const std::string& Out, const std::string& File) {
    const size_t at = Out.find("{\"path\": \"" + File + "\"");
    if (at == std::string::npos) return "";
    const std::string key = "\"status\": \"";
    const size_t from = Out.find(key, at) + key.size();
    return Out.substr(from, Out.find('"', from) - from);
}

class RunStateCli : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
        WriteBytes(tmp_ / "in/small.gif", test::Encode(test::Shrinkable()));
        WriteBytes(tmp_ / "in/big1.gif", Large(1024, 0x40));
        WriteBytes(tmp_ / "in/big2.gif", Large(1024, 0x80));
        ASSERT_LT(fs::file_size(tmp_ / "in/big1.gif"), 1u << 20);
        state_ = std::string(GetParam()) == "xattr" ? "xattr" : (tmp_ / "zopra.state").string();
    }
    bool AttributesKept() {
        const fs::path probe = tmp_ / "in/probe";
        WriteBytes(probe, {1});
        const bool kept = ::setxattr(probe.c_str(), "user.zopra.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        return kept;
    }
    test::ProgramRun Run(std::vector<std::string> Args, std::vector<std::string> Files = {}) {
        std::vector<std::string> all{"optimize", "--report", "json", "--state", state_};
        all.insert(all.end(), Args.begin(), Args.end());
        if (Files.empty()) Files = {"in/small.gif", "in/big1.gif", "in/big2.gif"};
        all.insert(all.end(), Files.begin(), Files.end());
        return test::RunProgram(test::CliPath(), all, {.workDir = tmp_.Path()});
    }
    TempDir tmp_;
    std::string state_;
};

// The first run optimizes; a second with the same settings and a budget of
// 1 MB (which decoding a large file would fail) reports every file skipped
// and leaves the bytes alone. Other settings process the files again, and
// their failures are not remembered; a file changed by content, or to other
// bytes of the same size, is processed again.
TEST_P(RunStateCli, UnchangedFilesAreSkippedWithoutDecoding) {
    if (state_ == "xattr" && !AttributesKept()) GTEST_SKIP() << "the file system keeps no user attributes";
    const test::ProgramRun first = Run({});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(StatusOf(first.out, "in/small.gif"), "optimized") << first.out;
    const std::vector<uint8_t> small = ReadBytes(tmp_ / "in/small.gif");
    const std::vector<uint8_t> big1 = ReadBytes(tmp_ / "in/big1.gif");

    const test::ProgramRun again = Run({"--memory-budget", "1"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    for (const char* f : {"in/small.gif", "in/big1.gif", "in/big2.gif"}) EXPECT_EQ(StatusOf(again.out, f), "skipped") << f;
    EXPECT_EQ(ReadBytes(tmp_ / "in/small.gif"), small);
    EXPECT_EQ(ReadBytes(tmp_ / "in/big1.gif"), big1);

    const std::vector<std::vector<std::string>> otherSettings = {
        {"--method", "diff"}, {"--no-verify"}, {"--remove-comments"}, {"--keep-interlace"}, {"--lossy", "3"}};
    for (std::vector<std::string> args : otherSettings) {
        SCOPED_TRACE(args.front());
        args.insert(args.end(), {"--memory-budget", "1"});
        const test::ProgramRun other = Run(args, {"in/big1.gif"});
        EXPECT_EQ(StatusOf(other.out, "in/big1.gif"), "failed") << other.out;
        EXPECT_NE(other.out.find("too_large"), std::string::npos) << other.out;
    }
    const test::ProgramRun kept = Run({"--memory-budget", "1"}, {"in/big1.gif"});
    EXPECT_EQ(StatusOf(kept.out, "in/big1.gif"), "skipped") << kept.out;

    // Other bytes of the same size, and other contents altogether.
    std::vector<uint8_t> changed = big1;
    changed[16] ^= 0x01;  // a colour of the global table
    WriteBytes(tmp_ / "in/big1.gif", changed);
    WriteBytes(tmp_ / "in/big2.gif", Large(1000, 0x80));
    const test::ProgramRun after = Run({"--memory-budget", "1"});
    EXPECT_EQ(StatusOf(after.out, "in/small.gif"), "skipped") << after.out;
    EXPECT_EQ(StatusOf(after.out, "in/big1.gif"), "failed") << after.out;
    EXPECT_EQ(StatusOf(after.out, "in/big2.gif"), "failed") << after.out;
}

// With --out, a result removed from the target folder since is made again
// (the original, unchanged, would otherwise be passed over for good).
TEST_P(RunStateCli, AResultGoneFromTheTargetFolderIsMadeAgain) {
    if (state_ == "xattr" && !AttributesKept()) GTEST_SKIP() << "the file system keeps no user attributes";
    fs::create_directories(tmp_ / "out");
    ASSERT_EQ(Run({"--out", "out"}, {"in/small.gif"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(tmp_ / "out/small.gif"));
    EXPECT_EQ(StatusOf(Run({"--out", "out"}, {"in/small.gif"}).out, "in/small.gif"), "skipped");
    fs::remove(tmp_ / "out/small.gif");
    const test::ProgramRun again = Run({"--out", "out"}, {"in/small.gif"});
    EXPECT_EQ(StatusOf(again.out, "in/small.gif"), "optimized") << again.out;
    EXPECT_TRUE(fs::exists(tmp_ / "out/small.gif"));
}

// A run killed while it wrote the record leaves its temporary file beside
// it; the next run with that record removes it.
TEST(RunStateRecord, ARecordWritesLeftoverIsRemovedByTheNextRun) {
    if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    TempDir tmp;
    WriteBytes(tmp / "in/small.gif", test::Encode(test::Shrinkable()));
    fs::create_directories(tmp / "rec");
    const fs::path leftover = tmp / "rec/.zopra-0123456789.tmp";
    WriteBytes(leftover, {'x'});
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(leftover, old);
    const test::ProgramRun r = test::RunProgram(
        test::CliPath(), {"optimize", "--state", (tmp / "rec/zopra.state").string(), "in/small.gif"}, {.workDir = tmp.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(tmp / "rec/zopra.state"));
}

// Two runs at once on different files with one record file: each merges
// its entries into the record as it finds it, so both sets are remembered.
TEST_P(RunStateCli, RunsAtOnceShareOneRecordFile) {
    if (state_ == "xattr") GTEST_SKIP() << "each file keeps its own entry";
    for (int n = 0; n < 6; ++n) WriteBytes(tmp_ / "in" / ("m" + std::to_string(n) + ".gif"), Large(1024, uint8_t(n)));
    const std::vector<std::string> one = {"in/big1.gif", "in/m0.gif", "in/m1.gif", "in/m2.gif"};
    const std::vector<std::string> two = {"in/big2.gif", "in/m3.gif", "in/m4.gif", "in/m5.gif"};
    test::ProgramRun a, b;
    std::thread other([&] { b = Run({"-j", "1"}, two); });
    a = Run({"-j", "1"}, one);
    other.join();
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    std::vector<std::string> all = one;
    all.insert(all.end(), two.begin(), two.end());
    const test::ProgramRun again = Run({"--memory-budget", "1"}, all);
    for (const std::string& f : all) EXPECT_EQ(StatusOf(again.out, f), "skipped") << f << "\n" << again.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, RunStateCli, ::testing::Values("file", "xattr"));

// A record file's line holds any path, whatever its bytes, and its entry;
// a line spoilt in any field is no entry.
TEST(RunStateRecord, LinesHoldAnyPathAndRefuseSpoiltEntries) {
    std::string every;
    for (int b = 1; b < 256; ++b) every += char(b);
    for (const std::string& path : {std::string("/plain/a.gif"), std::string("/a b/c%d\n.gif"), every}) {
        const std::string line = cRunState::EscapePath(path);
        EXPECT_EQ(line.find_first_of(std::string(" \n\r\0", 4)), std::string::npos) << line;
        std::string back;
        ASSERT_TRUE(cRunState::UnescapePath(line, back));
        EXPECT_EQ(back, path);
    }
    std::string back;
    for (const char* bad : {"%", "%4", "%zz", ""}) EXPECT_FALSE(cRunState::UnescapePath(bad, back)) << bad;

    const cRunState::cEntry entry{0x0123456789abcdefull, 1234, 0xfedcba9876543210ull, true};
    cRunState::cEntry parsed;
    ASSERT_TRUE(cRunState::ParseEntry(cRunState::EntryText(entry), parsed));
    EXPECT_EQ(parsed, entry);
    for (const char* bad : {"0123456789abcdef 1234 fedcba9876543210 x", "0123456789abcdef 12x4 fedcba9876543210 o",
                            "0123456789abcdef 1234 o", "g123456789abcdef 1234 fedcba9876543210 o", ""})
        EXPECT_FALSE(cRunState::ParseEntry(bad, parsed)) << bad;
    // The hash tells apart files that differ in one byte, and any length.
    std::vector<uint8_t> bytes(100, 7);
    const uint64_t h = cRunState::ContentHash(bytes);
    for (size_t at : {size_t(0), size_t(31), size_t(32), size_t(99)}) {
        std::vector<uint8_t> other = bytes;
        other[at] ^= 1;
        EXPECT_NE(cRunState::ContentHash(other), h) << at;
    }
    EXPECT_NE(cRunState::ContentHash(std::span<const uint8_t>(bytes).first(99)), h);
}

// Where the state cannot go: standard input is no file to remember, and a
// record file must be one the run can lock and replace.
TEST(RunStateCliUsage, StateDoesNotApplyToStandardInput) {
    if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    TempDir tmp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"optimize", "--state", "-", "a.gif"},
          std::vector<std::string>{"optimize", "--state", "xattr", "-"}, std::vector<std::string>{"optimize", "--state=", "a.gif"}}) {
        const test::ProgramRun r = test::RunProgram(test::CliPath(), args, {.workDir = tmp.Path()});
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
    }
}

}  // namespace
}  // namespace zopra
