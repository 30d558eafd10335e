// When each frame of a converted video starts: at the hundredth nearest the
// time the video shows its picture, for constant rates that do not divide
// a second into hundredths, for variable rates, for a range of frames and
// for repeated pictures joined into one frame. The clips are made by the
// ffmpeg program and their times read by ffprobe, apart from the reader
// under test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "VideoMaker.h"
#include "VideoTiming.h"
#include "cGIFAnimator.h"
#include "mAVI.h"
#include "mVideoConvert.h"

namespace zopra {
namespace {

using test::ClipTimes;
using test::TempDir;

cStatus Load(const std::filesystem::path& file, cGIF& gif, eVideoPalette palette, int32_t first = 1,
             int32_t last = 0) {
    cProgress progress;
    cVideoLoadOptions options;
    options.Palette = palette;
    options.First = first;
    options.Last = last;
    return LoadVideo(file, gif, progress, options);
}

class VideoTiming : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::FindProgram("ffmpeg").empty() || test::FindProgram("ffprobe").empty())
            GTEST_SKIP() << "the ffmpeg and ffprobe programs are needed";
    }
    TempDir dir_;
};

TEST_F(VideoTiming, FrameStartsFollowTheClipAtCommonRates) {
    // 29.97 frames a second is 30000/1001.
    for (const char* rate : {"15", "24", "25", "30000/1001", "30"}) {
        SCOPED_TRACE(rate);
        const auto file = dir_ / "clip.avi";
        std::string why;
        ASSERT_TRUE(test::MakeLavfiClip(file, rate, 45, "ffv1", "", &why)) << why;
        const ClipTimes clip = test::ProbeTimes(file);
        ASSERT_EQ(clip.StartsMs.size(), 45u);
        for (const eVideoPalette palette : {eVideoPalette::Halftone, eVideoPalette::Adaptive}) {
            SCOPED_TRACE(VideoPaletteName(palette));
            cGIF gif;
            ASSERT_EQ(Load(file, gif, palette).Text(), "");
            EXPECT_EQ(test::TimingMismatch(gif, clip), "");
        }
    }
}

TEST_F(VideoTiming, VariableRateFramesStartAtTheirOwnTimes) {
    // 25 frames a second, then 10, then 15, each frame timed on its own.
    const char* kTimes =
        "settb=1/1000,setpts='if(lt(N,10),N*0.04,if(lt(N,20),0.4+(N-10)*0.1,1.4+(N-20)*0.0667))/TB'";
    for (const auto& [name, codec] : {std::pair{"vfr.mkv", "ffv1"}, std::pair{"vfr.mp4", "mpeg4"}}) {
        SCOPED_TRACE(name);
        const auto file = dir_ / name;
        std::string why;
        ASSERT_TRUE(test::MakeLavfiClip(file, "25", 30, codec, kTimes, &why)) << why;
        const ClipTimes clip = test::ProbeTimes(file);
        ASSERT_EQ(clip.StartsMs.size(), 30u);
        ASSERT_NEAR(clip.StartsMs[15], 900, 1) << "the clip is not of a variable rate";
        for (const eVideoPalette palette : {eVideoPalette::Halftone, eVideoPalette::Adaptive}) {
            SCOPED_TRACE(VideoPaletteName(palette));
            cGIF gif;
            ASSERT_EQ(Load(file, gif, palette).Text(), "");
            EXPECT_EQ(test::TimingMismatch(gif, clip), "");
        }

        // Frames 8 to 15: timed from frame 8, frame 15 ending where frame 16
        // starts.
        ClipTimes part;
        for (size_t i = 7; i < 15; ++i) part.StartsMs.push_back(clip.StartsMs[i] - clip.StartsMs[7]);
        part.EndMs = clip.StartsMs[15] - clip.StartsMs[7];
        cGIF gif;
        ASSERT_EQ(Load(file, gif, eVideoPalette::Halftone, 8, 15).Text(), "");
        EXPECT_EQ(test::TimingMismatch(gif, part), "");
    }
}

// Faster than a GIF can show (frames at least 2 hundredths apart): the
// frames too close to the one shown before are left out, the others start
// at their own times and the whole lasts as long as the clip, also for a
// range of frames. A delay of the user's keeps every frame.
TEST_F(VideoTiming, FastClipsLeaveOutFramesAndKeepTheirLength) {
    for (const int rate : {48, 50, 60, 120}) {
        SCOPED_TRACE(rate);
        const auto file = dir_ / "fast.mkv";
        std::string why;
        ASSERT_TRUE(test::MakeLavfiClip(file, std::to_string(rate), 2 * rate, "ffv1", "", &why)) << why;
        const ClipTimes clip = test::ProbeTimes(file);
        ASSERT_EQ(clip.StartsMs.size(), size_t(2 * rate));
        ASSERT_NEAR(clip.EndMs, 2000, 1);
        for (const eVideoPalette palette : {eVideoPalette::Halftone, eVideoPalette::Adaptive}) {
            SCOPED_TRACE(VideoPaletteName(palette));
            cGIF gif;
            ASSERT_EQ(Load(file, gif, palette).Text(), "");
            EXPECT_EQ(test::ShownTimingMismatch(gif, clip), "");
            // Saved and read back as a browser would play it.
            ASSERT_EQ(SaveVideoGIF(gif, dir_ / "fast.gif", 1, gif.FramesCount(), 0, palette).Text(), "");
            cGIF saved;
            ASSERT_EQ(saved.LoadFromFile(dir_ / "fast.gif").Text(), "");
            int total = 0;
            for (int16_t n = 1; n <= saved.FramesCount(); ++n) total += saved.FrameDelay(n);
            EXPECT_EQ(total, 200);
        }

        // Frames 7 to 30: timed from frame 7, ending where frame 31 starts.
        ClipTimes part;
        for (size_t i = 6; i < 30; ++i) part.StartsMs.push_back(clip.StartsMs[i] - clip.StartsMs[6]);
        part.EndMs = clip.StartsMs[30] - clip.StartsMs[6];
        cGIF range;
        ASSERT_EQ(Load(file, range, eVideoPalette::Halftone, 7, 30).Text(), "");
        EXPECT_EQ(test::ShownTimingMismatch(range, part), "");

        cGIF every;
        cProgress progress;
        cVideoLoadOptions options;
        options.EveryFrame = true;
        ASSERT_EQ(LoadVideo(file, every, progress, options).Text(), "");
        EXPECT_EQ(every.FramesCount(), 2 * rate);
    }
}

// A frame longer than a delay can say (655.35 s) is shown for its whole
// time by copies of itself, on either palette and once saved.
TEST_F(VideoTiming, FramesLongerThanADelayLastTheirWholeTime) {
    const auto file = dir_ / "slow.mkv";
    std::string why;
    ASSERT_TRUE(test::MakeLavfiClip(file, "1/1000", 2, "ffv1", "", &why)) << why;
    const ClipTimes clip = test::ProbeTimes(file);
    ASSERT_EQ(clip.StartsMs.size(), 2u);
    ASSERT_NEAR(clip.EndMs, 2e6, 1);
    for (const eVideoPalette palette : {eVideoPalette::Halftone, eVideoPalette::Adaptive}) {
        SCOPED_TRACE(VideoPaletteName(palette));
        cGIF gif;
        ASSERT_EQ(Load(file, gif, palette).Text(), "");
        ClipTimes shown;  // each frame with a copy
        shown.StartsMs = {0, 5e5, 1e6, 1.5e6};
        shown.EndMs = 2e6;
        EXPECT_EQ(test::TimingMismatch(gif, shown), "");
        EXPECT_EQ(gif.FrameDIBXOR(2).Row(5)[5], gif.FrameDIBXOR(1).Row(5)[5]);
        ASSERT_EQ(SaveVideoGIF(gif, dir_ / "slow.gif", 1, gif.FramesCount(), 0, palette).Text(), "");
        cGIF saved;
        ASSERT_EQ(saved.LoadFromFile(dir_ / "slow.gif").Text(), "");
        int64_t total = 0;
        for (int16_t n = 1; n <= saved.FramesCount(); ++n) total += saved.FrameDelay(n);
        EXPECT_EQ(total, 200000);
    }
}

// Equal pictures in a row are joined into one frame when the adaptive
// palette saves them: it starts where the first of them starts and lasts
// as long as they all do.
TEST_F(VideoTiming, JoinedRepeatsStartAtTheirFirstCopyAndLastTheirSum) {
    const auto file = dir_ / "repeats.avi";
    // Pictures 0-2 red, 3-4 green, 5 blue, at 15 a second.
    std::string why;
    ASSERT_TRUE(test::MakeVideo(file,
                                {"avi", "ffv1", 16, 16, 15, 6,
                                 test::SolidColors({0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF}),
                                 {}},
                                &why))
        << why;
    const ClipTimes clip = test::ProbeTimes(file);
    ASSERT_EQ(clip.StartsMs.size(), 6u);
    cGIF gif;
    ASSERT_EQ(Load(file, gif, eVideoPalette::Adaptive).Text(), "");
    ASSERT_EQ(SaveVideoGIF(gif, dir_ / "joined.gif", 1, gif.FramesCount(), 0, eVideoPalette::Adaptive).Text(), "");
    cGIF joined;
    ASSERT_EQ(joined.LoadFromFile(dir_ / "joined.gif").Text(), "");
    ASSERT_EQ(joined.FramesCount(), 3);
    ClipTimes firsts;
    firsts.StartsMs = {clip.StartsMs[0], clip.StartsMs[3], clip.StartsMs[5]};
    firsts.EndMs = clip.EndMs;
    EXPECT_EQ(test::TimingMismatch(joined, firsts), "");
}

}  // namespace
}  // namespace zopra
