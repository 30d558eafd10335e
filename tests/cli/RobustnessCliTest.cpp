// zopra-cli on inputs that used to hang it, abort it or eat memory without
// end: FIFOs and devices, the most frames a GIF can hold, and a file that
// declares far more pixels than the memory budget allows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../TestSupport.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;

using test::ProgramRun;
using test::TempDir;

size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

class RobustCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = test::CliPath();
        if (cli_.empty() || !fs::exists(cli_)) GTEST_SKIP() << "ZOPRA_CLI does not name the zopra-cli program";
        if (!fs::exists(kTimeout)) GTEST_SKIP() << kTimeout << " is missing";
    }
    // Runs zopra-cli, killed after a time no healthy run comes near: a run
    // that blocks ends with 128 + 9.
    ProgramRun Run(const std::vector<std::string>& args, int seconds = 60) {
        std::vector<std::string> all{"-s", "KILL", std::to_string(seconds), cli_};
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProgram(kTimeout, all);
    }

    static constexpr const char* kTimeout = "/usr/bin/timeout";
    std::string cli_;
    TempDir tmp_;
};

// A GIF of Frames 1 x 1 frames on a black and white palette whose pixels
// alternate, so that every frame changes the picture.
std::vector<uint8_t> OnePixelFrames(int Frames) {
    std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int k = 1; k <= Frames; ++k) {
        // Delay 10, then the image: clear code, the pixel, end code (3 bits each).
        const uint32_t codes = 4u | (uint32_t(k & 1) << 3) | (5u << 6);
        const uint8_t frame[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0,                       //
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                     //
                                 2, 2, uint8_t(codes), uint8_t(codes >> 8), 0};
        b.insert(b.end(), std::begin(frame), std::end(frame));
    }
    b.push_back(0x3B);
    return b;
}

// Nothing but a FIFO, a device or a regular file may be read, and neither
// of the first two may make a command wait or read without end.
TEST_F(RobustCli, NonRegularInputsAreRefusedAtOnce) {
    const fs::path fifo = tmp_ / "pipe.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = (tmp_ / "out.gif").string();
    for (const std::string& input : {fifo.string(), std::string("/dev/zero")}) {
        const std::vector<std::vector<std::string>> commands = {
            {"info", input},
            {"resave", input, out},
            {"optimize", "--dry-run", input},
            {"video2gif", input, out},
            {"palette", input, out},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const ProgramRun r = Run(args, 20);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(Lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(input + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(out));
}

// 32767 frames, the most a GIF document holds: frame numbers reach the top
// of their 16-bit range, which loops must not wrap past.
TEST_F(RobustCli, MostFramesAGifHolds) {
    const fs::path file = tmp_ / "frames.gif";
    test::WriteBytes(file, OnePixelFrames(32767));

    const ProgramRun info = Run({"info", file.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(", 32767 frames,"), std::string::npos);
    EXPECT_NE(info.out.find("\n  frame 32767: at 0,0 size 1 x 1"), std::string::npos);
    EXPECT_EQ(info.err, "");

    for (const char* method : {"mbr", "diff"}) {
        SCOPED_TRACE(method);
        const ProgramRun optimize = Run({"optimize", "--dry-run", "--method", method, file.string()});
        EXPECT_EQ(optimize.exitCode, 0) << optimize.out << optimize.err;
        EXPECT_EQ(optimize.err, "");
    }
}

// A small file that declares a 32767 x 32767 frame: it would take more than
// a gigabyte to decode, which a budget of 64 MB refuses before decoding.
TEST_F(RobustCli, FileBeyondTheMemoryBudgetFailsWithTheReason) {
    std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x7F, 0xFF, 0x7F, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                           0x2C, 0, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    const fs::path file = tmp_ / "huge.gif";
    test::WriteBytes(file, b);
    const ProgramRun r = Run({"optimize", "--dry-run", "--memory-budget", "64", file.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("too large for the memory budget"), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;

    const ProgramRun bad = Run({"optimize", "--memory-budget", "0", file.string()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--memory-budget"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace zopra
