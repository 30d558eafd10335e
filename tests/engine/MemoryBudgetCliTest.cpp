// zopra-cli's commands within the memory budget: a small file that declares
// huge frames is refused before anything is decoded, info, which needs no
// pixels, reads none, and memory that runs out all the same is no damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineTestUtil.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// What a run that allocates nothing large holds at most (the program and
// its libraries), in kilobytes. Sanitizers' own memory is not counted on.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif
constexpr long kSmallRunKb = 150 * 1024;

// 16 frames of 8192 x 8192 whose image data ends at once: some 400 bytes
// that declare more than a gigabyte of bitmaps.
std::vector<uint8_t> HugeFrames() {
    std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', 0x00, 0x20, 0x00, 0x20, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int k = 0; k < 16; ++k) {
        const uint8_t image[] = {0x2C, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 0, 2, 2, 0x44, 0x01, 0};
        b.insert(b.end(), std::begin(image), std::end(image));
    }
    b.push_back(0x3B);
    return b;
}

// A valid GIF of Frames frames of 8192 x 8192 in one colour: 72 MB of
// bitmaps a frame once read, from a file of some hundred kilobytes.
std::vector<uint8_t> LargeFrames(int16_t Frames) {
    cGIF g;
    for (int16_t n = 1; n <= Frames; ++n) {
        g.FrameInsert(n, 8192, 8192);
        g.LocalPaletteEntries(n, 2);
        g.FrameMask(n, 0);
    }
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(2);
    std::vector<uint8_t> bytes;
    if (const cStatus saved = g.SaveToStream(bytes, 1, Frames, 0); !saved) ADD_FAILURE() << saved.Text();
    return bytes;
}

// The megabytes a refusal of File for a budget of Budget MB says it needs;
// -1 when Text holds no such refusal.
long StatedNeed(const std::string& Text, const std::string& File, const std::string& Budget) {
    const std::string head = File + ": too large for the memory budget: it needs about ";
    const size_t at = Text.find(head);
    if (at == std::string::npos) return -1;
    size_t used = 0;
    const long need = std::stol(Text.substr(at + head.size()), &used);
    const std::string tail = " MB, the budget is " + Budget + " MB\n";
    return Text.compare(at + head.size() + used, tail.size(), tail) == 0 ? need : -1;
}

class MemoryBudgetCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    }
    test::ProgramRun Run(const std::vector<std::string>& args) {
        return test::RunProgram(test::CliPath(), args, {.workDir = tmp_.Path()});
    }
    TempDir tmp_;
};

// Every command that decodes a file checks what it will take against the
// budget first, and refuses with what it needs, holding little memory.
TEST_F(MemoryBudgetCli, CommandsRefuseWhatPassesTheBudgetBeforeDecoding) {
    WriteBytes(tmp_ / "huge.gif", HugeFrames());
    // An image whose header declares 30000 x 30000 grey pixels.
    const std::string pgm = "P5\n30000 30000\n255\n" + std::string(64, '\x80');
    WriteBytes(tmp_ / "huge.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
    struct Case {
        std::vector<std::string> args;
        const char* file;
    };
    const Case cases[] = {
        {{"resave", "huge.gif", "out.gif", "--memory-budget", "64"}, "huge.gif"},
        {{"resave", "--memory-budget=64", "huge.gif", "out.gif"}, "huge.gif"},
        {{"palette", "huge.pgm", "out.gif", "--memory-budget", "64"}, "huge.pgm"},
        {{"optimize", "--dry-run", "--method", "max", "--memory-budget", "64", "huge.gif"}, "huge.gif"},
        {{"optimize", "--dry-run", "--memory-budget", "64", "huge.gif"}, "huge.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const test::ProgramRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // An image says its size with what it needs.
        if (c.args[0] == "palette") {
            EXPECT_NE(r.err.find("huge.pgm: image too large: 30000 x 30000 needs "), std::string::npos) << r.err;
        } else {
            EXPECT_GE(StatedNeed(r.err, c.file, "64"), 1024) << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(tmp_ / "out.gif"));
        if (kMemoryMeasurable) {
            EXPECT_LT(r.maxRssKb, kSmallRunKb);
        }
    }
    const test::ProgramRun bad = Run({"resave", "huge.gif", "out.gif", "--memory-budget", "0"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--memory-budget needs a number of megabytes"), std::string::npos) << bad.err;
}

// info prints what the frames declare and how their data ends, which needs
// no pixels: it decodes them into nothing, and holds little memory
// whatever the frames' sizes.
TEST_F(MemoryBudgetCli, InfoDecodesNoPixels) {
    WriteBytes(tmp_ / "large.gif", LargeFrames(4));
    WriteBytes(tmp_ / "huge.gif", HugeFrames());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "large.gif", "huge.gif"},
          std::vector<std::string>{"info", "--memory-budget", "16", "large.gif", "huge.gif"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const test::ProgramRun r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("large.gif: screen 8192 x 8192, 4 frames"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  frame 4: at 0,0 size 8192 x 8192,"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("huge.gif: screen 8192 x 8192, 16 frames"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  damaged: frame 1: the image data ends before its last pixel\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  frame 16: at 0,0 size 8192 x 8192,"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 * 2 + 4 + 1 + 16) << r.out;
        if (kMemoryMeasurable) {
            EXPECT_LT(r.maxRssKb, kSmallRunKb);
        }
    }
}

// A budget that lets a file in does not make memory: when it runs out
// (here under a data limit far below what the frames take), the file is
// reported "out of memory", never damaged.
TEST_F(MemoryBudgetCli, MemoryRunningOutIsNotDamage) {
    if (!kMemoryMeasurable) GTEST_SKIP() << "sanitizers' own memory does not run under a data limit";
    constexpr const char* kPrlimit = "/usr/bin/prlimit";
    if (!fs::exists(kPrlimit)) GTEST_SKIP() << kPrlimit << " is missing";
    WriteBytes(tmp_ / "large.gif", LargeFrames(4));
    const std::vector<std::vector<std::string>> commands = {
        {"resave", "--memory-budget", "100000", "large.gif", "out.gif"},
        {"optimize", "--dry-run", "--memory-budget", "100000", "large.gif"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        // The program and its libraries hold less than half of this.
        std::vector<std::string> args{"--data=" + std::to_string(uint64_t(128) << 20), test::CliPath()};
        args.insert(args.end(), command.begin(), command.end());
        const test::ProgramRun r = test::RunProgram(kPrlimit, args, {.workDir = tmp_.Path()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("large.gif: out of memory\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(tmp_ / "out.gif"));
    }
}

}  // namespace
}  // namespace zopra
