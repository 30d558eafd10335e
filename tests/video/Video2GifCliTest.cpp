// zopra-cli video2gif, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "VideoMaker.h"
#include "VideoTiming.h"
#include "cGIF.h"
#include "cGIFAnimator.h"

namespace zopra {
namespace {

using test::HalftoneIndex;
using test::kLevelColors;
using test::SolidColors;
using test::TempDir;

using RunResult = test::ProgramRun;

// stdout and stderr together in out.
RunResult RunCli(const std::vector<std::string>& args) {
    return test::RunProgram(test::CliPath(), args, {.mergeErr = true});
}

class Video2GifCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::CliPath().empty() || !std::filesystem::exists(test::CliPath())) GTEST_SKIP() << "zopra-cli is not built";
        for (const char* container : {"avi", "mp4"}) {
            const test::VideoRecipe recipe{container, "mpeg4", 32, 24, 25, 10, SolidColors(kLevelColors), {}};
            std::string why;
            ASSERT_TRUE(test::MakeVideo(dir_ / (std::string("clip.") + container), recipe, &why)) << why;
        }
    }
    TempDir dir_;
};

TEST_F(Video2GifCli, ConvertsWithRangeDelayAndTransparency) {
    struct Case {
        const char* input;
        std::vector<std::string> options;
        int firstFrame;  // frame of the video that becomes the GIF's first
        int frames;
        int delay;
        bool transparent;
    };
    const Case cases[] = {
        {"clip.avi", {}, 1, 10, 4, false},
        {"clip.mp4", {}, 1, 10, 4, false},
        {"clip.avi", {"--first", "2", "--last", "4", "--delay", "20"}, 2, 3, 20, false},
        {"clip.mp4", {"--last", "1"}, 1, 1, 4, false},
        {"clip.avi", {"--transparent-at", "31,23", "--first", "7"}, 7, 4, 4, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"video2gif", (dir_ / c.input).string(), (dir_ / "out.gif").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string line;
        for (const auto& a : c.options) line += a + " ";
        SCOPED_TRACE(std::string(c.input) + " " + line);
        const RunResult r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(std::to_string(c.frames) + " frame"), std::string::npos) << r.out;

        cGIF gif;
        ASSERT_EQ(gif.LoadFromFile(dir_ / "out.gif").Text(), "");
        ASSERT_EQ(gif.FramesCount(), c.frames);
        EXPECT_TRUE(gif.LoopExtension());
        // The last video frame's colour at the picked pixel.
        const uint8_t lastIndex = HalftoneIndex(kLevelColors[9 % kLevelColors.size()]);
        for (int16_t n = 1; n <= c.frames; ++n) {
            EXPECT_EQ(gif.FrameDelay(n), c.delay);
            EXPECT_EQ(gif.FrameDisposalMethod(n), 3);
            EXPECT_EQ(gif.FrameUseTransparentColor(n), c.transparent);
            if (c.transparent) {
                EXPECT_EQ(gif.FrameTransparentColorIndex(n), lastIndex);
            }
            const size_t videoFrame = size_t(c.firstFrame + n - 2);
            EXPECT_EQ(gif.FrameDIBXOR(n).Row(12)[16], HalftoneIndex(kLevelColors[videoFrame % kLevelColors.size()]));
        }
    }
}

TEST_F(Video2GifCli, AdaptivePaletteFollowsTheVideosColours) {
    // The clip's colours went through a lossy codec: each frame's centre
    // shows its colour within a few levels, on a palette of the video's
    // colours rather than the 216 of the cube. The colour of the last frame
    // saved, made transparent, shows the background (black).
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--first", "3", "--last", "9", "--delay", "7", "--transparent-at", "0,0"}}) {
        std::vector<std::string> args = {"video2gif", (dir_ / "clip.mp4").string(), (dir_ / "out.gif").string(),
                                         "--palette", "adaptive"};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(options.size());
        const RunResult r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        cGIF gif;
        ASSERT_EQ(gif.LoadFromFile(dir_ / "out.gif").Text(), "");
        const int first = options.empty() ? 1 : 3;
        ASSERT_EQ(gif.FramesCount(), options.empty() ? 10 : 7);
        EXPECT_LT(gif.GlobalPaletteEntries(), 216);
        EXPECT_EQ(gif.FrameDelay(1), options.empty() ? 4 : 7);
        cGIFAnimator player;
        ASSERT_TRUE(player.Reset(gif, 0));
        for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
            player.Step(gif);
            const uint32_t shown = player.Display().PixelColor(16, 12);
            const size_t color = size_t(first + n - 2) % kLevelColors.size();
            const bool hidden = !options.empty() && color == size_t(9 - 1) % kLevelColors.size();
            const uint32_t want = hidden ? 0 : kLevelColors[color];
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((shown >> shift) & 0xFF), int((want >> (16 - shift)) & 0xFF), 8) << "frame " << n;
        }
    }
}

TEST_F(Video2GifCli, ReportsBadInputAndArgumentsWithoutWritingAnything) {
    std::ofstream(dir_ / "notes.avi") << "just words";
    const std::string avi = (dir_ / "clip.avi").string();
    const std::string out = (dir_ / "bad.gif").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{(dir_ / "notes.avi").string(), out}, 1, "zopra-cli: " + (dir_ / "notes.avi").string() + ": not a video"},
        {{avi, (dir_ / "no-such-folder" / "x.gif").string()}, 1, "no-such-folder"},
        {{avi}, 2, "takes a video and an output file"},
        {{avi, out, "--delay", "1"}, 2, "--delay takes a whole number from 2"},
        {{avi, out, "--first", "x"}, 2, "--first takes a whole number"},
        {{avi, out, "--first", "5", "--last", "3"}, 2, "is after --last"},
        {{avi, out, "--last", "11"}, 2, "has 10 frames"},
        {{avi, out, "--transparent-at", "32,0"}, 2, "outside the 32 x 24 frame"},
        {{avi, out, "--transparent-at", "3"}, 2, "takes X,Y"},
        {{avi, out, "--speed", "2"}, 2, "unknown option --speed"},
        {{avi, out, "--palette", "best"}, 2, "--palette takes halftone or adaptive, not 'best'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"video2gif"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A video of large frames is refused before its pictures are decoded when
// its document passes the memory budget; the same video converts within a
// budget large enough.
TEST_F(Video2GifCli, LargeVideoBeyondTheMemoryBudgetIsRefusedBeforeDecoding) {
    const test::VideoRecipe recipe{"avi", "mpeg4", 3840, 2160, 25, 12, SolidColors(kLevelColors), {}};
    std::string why;
    ASSERT_TRUE(test::MakeVideo(dir_ / "large.avi", recipe, &why)) << why;
    const std::string in = (dir_ / "large.avi").string(), out = (dir_ / "out.gif").string();
    const RunResult refused = RunCli({"video2gif", in, out, "--memory-budget", "64"});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find(in + ": too large for the memory budget: it needs about "), std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find(" MB, the budget is 64 MB\n"), std::string::npos) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(out));
#if !defined(__SANITIZE_ADDRESS__)
    // The program and its libraries; decoding the 12 frames would take
    // some 300 MB more.
    EXPECT_LT(refused.maxRssKb, 150 * 1024);
#endif
    const RunResult converted = RunCli({"video2gif", in, out, "--memory-budget", "2000"});
    EXPECT_EQ(converted.exitCode, 0) << converted.out;
    EXPECT_NE(converted.out.find("3840 x 2160, 12 frames"), std::string::npos) << converted.out;
}

// Without --delay each frame starts at the hundredth nearest its time in
// the video (here 15 and 29.97 frames a second, which no one delay keeps),
// on either palette and for a range, which is timed from its first frame
// and ends where the frame after it starts; --delay sets every frame.
TEST_F(Video2GifCli, KeepsTheVideosTimingUnlessADelayIsGiven) {
    if (test::FindProgram("ffmpeg").empty() || test::FindProgram("ffprobe").empty())
        GTEST_SKIP() << "the ffmpeg and ffprobe programs are needed";
    for (const char* rate : {"15", "30000/1001"}) {
        SCOPED_TRACE(rate);
        const auto file = dir_ / "rate.avi";
        std::string why;
        ASSERT_TRUE(test::MakeLavfiClip(file, rate, 40, "ffv1", "", &why)) << why;
        const test::ClipTimes clip = test::ProbeTimes(file);
        test::ClipTimes part;
        for (size_t i = 3; i < 20; ++i) part.StartsMs.push_back(clip.StartsMs[i] - clip.StartsMs[3]);
        part.EndMs = clip.StartsMs[20] - clip.StartsMs[3];
        struct Case {
            std::vector<std::string> options;
            const test::ClipTimes* times;  // null: every delay 9
        };
        const Case cases[] = {
            {{}, &clip},
            {{"--palette", "adaptive"}, &clip},
            {{"--first", "4", "--last", "20"}, &part},
            {{"--first", "4", "--last", "20", "--palette", "adaptive"}, &part},
            {{"--delay", "9"}, nullptr},
        };
        for (const Case& c : cases) {
            std::vector<std::string> args = {"video2gif", file.string(), (dir_ / "out.gif").string()};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(c.options.size());
            const RunResult r = RunCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.out;
            cGIF gif;
            ASSERT_EQ(gif.LoadFromFile(dir_ / "out.gif").Text(), "");
            if (c.times) {
                EXPECT_EQ(test::TimingMismatch(gif, *c.times), "");
                const std::string delays = rate[0] == '1' ? "delays 6 to 7" : "delays 3 to 4";
                EXPECT_NE(r.out.find(delays), std::string::npos) << r.out;
            } else {
                ASSERT_EQ(gif.FramesCount(), 40);
                for (int16_t n = 1; n <= 40; ++n) EXPECT_EQ(gif.FrameDelay(n), 9);
            }
        }
    }
}

// The memory budget and the frame limits count the frames asked for and
// read: two frames of a video too large to read whole within the budget
// convert, and so does a file whose container states far more frames than
// it holds.
TEST_F(Video2GifCli, LimitsCountTheFramesReadNotTheFramesStated) {
    const test::VideoRecipe recipe{"avi", "mpeg4", 640, 480, 25, 100, SolidColors(kLevelColors), {}};
    std::string why;
    ASSERT_TRUE(test::MakeVideo(dir_ / "long.avi", recipe, &why)) << why;
    const std::string in = (dir_ / "long.avi").string(), out = (dir_ / "out.gif").string();
    const RunResult whole = RunCli({"video2gif", in, out, "--memory-budget", "40"});
    EXPECT_EQ(whole.exitCode, 1) << whole.out;
    EXPECT_NE(whole.out.find("too large for the memory budget"), std::string::npos) << whole.out;
    const RunResult two = RunCli({"video2gif", in, out, "--memory-budget", "40", "--first", "50", "--last", "51"});
    ASSERT_EQ(two.exitCode, 0) << two.out;
    EXPECT_NE(two.out.find("640 x 480, 2 frames, delay 4"), std::string::npos) << two.out;
    cGIF gif;
    ASSERT_EQ(gif.LoadFromFile(out).Text(), "");
    ASSERT_EQ(gif.FramesCount(), 2);
    EXPECT_EQ(gif.FrameDIBXOR(1).Row(100)[100], HalftoneIndex(kLevelColors[49 % kLevelColors.size()]));

    ASSERT_TRUE(test::StateAviFrames(dir_ / "clip.avi", 100000));
    const RunResult claims = RunCli({"video2gif", (dir_ / "clip.avi").string(), out});
    ASSERT_EQ(claims.exitCode, 0) << claims.out;
    EXPECT_NE(claims.out.find("32 x 24, 10 frames, delay 4"), std::string::npos) << claims.out;
}

// Playlists and lists of files name other files to read, which may be
// FIFOs that would block the reader for ever: they are refused at once,
// whatever their name and whatever they list.
TEST_F(Video2GifCli, ListsOfOtherFilesAreRefusedAtOnce) {
    constexpr const char* kTimeout = "/usr/bin/timeout";
    if (!std::filesystem::exists(kTimeout)) GTEST_SKIP() << kTimeout << " is missing";
    ASSERT_EQ(::mkfifo((dir_ / "part.ts").c_str(), 0600), 0);
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n{}\n#EXT-X-ENDLIST\n";
    struct Case {
        const char* name;
        std::string text;
        const char* format;
    };
    const auto listing = [](std::string text, const std::string& part) {
        return text.replace(text.find("{}"), 2, part);
    };
    const Case cases[] = {
        {"playlist.avi", listing(hls, "part.ts"), "hls"},
        {"playlist.m3u8", listing(hls, "clip.mp4"), "hls"},
        {"list.avi", "ffconcat version 1.0\nfile part.ts\n", "concat"},
        {"list.mp4", "ffconcat version 1.0\nfile clip.avi\n", "concat"},
    };
    const std::string out = (dir_ / "out.gif").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / c.name) << c.text;
        const RunResult r = test::RunProgram(
            kTimeout, {"-s", "KILL", "20", test::CliPath(), "video2gif", (dir_ / c.name).string(), out},
            {.mergeErr = true});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(std::string(c.name) + ": not a video file: a list of other files or streams (" +
                             c.format + ")"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace zopra
