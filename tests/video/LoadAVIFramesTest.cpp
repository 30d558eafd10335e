// LoadAVIFrames and SetFramesTransparency: the document a video becomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "VideoMaker.h"
#include "cPal8bpp.h"
#include "mAVI.h"
#include "mDither8bpp.h"
#include "mGIFExt.h"
#include "cVideoReader.h"

namespace zopra {
namespace {

using test::HalftoneIndex;
using test::kLevelColors;
using test::MakeVideo;
using test::SolidColors;
using test::TempDir;
using test::VideoRecipe;

// Remembers every value the indicator was given.
class RecordingProgress : public iProgress {
public:
    int32_t Max() const override { return max_; }
    void Max(int32_t New_Max) override { max_ = New_Max <= 0 ? 1 : New_Max; }
    int32_t Value() const override { return values.empty() ? 0 : values.back(); }
    void Value(int32_t New_Value) override { values.push_back(New_Value); }
    std::vector<int32_t> values;

private:
    int32_t max_ = 1;
};

// A picture that differs in every pixel and every frame, with channel
// values all over the range.
void Gradient(int Index, uint8_t* Bgra, int Stride, int Width, int Height) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t* p = Bgra + y * Stride + x * 4;
            p[0] = uint8_t(x * 255 / (Width - 1));
            p[1] = uint8_t(y * 255 / (Height - 1));
            p[2] = uint8_t((x * 7 + y * 3 + Index * 40) % 256);
        }
}

cStatus Load(const std::filesystem::path& file, cGIF& gif) {
    cProgress progress;
    return LoadAVIFrames(file, gif, progress);
}

TEST(VideoFrameDelay, FrameTimeRoundedTwiceAndTooShortDelaysMended) {
    struct Case {
        double totalMs;
        int64_t frames;
        uint16_t delay;
    };
    const Case cases[] = {
        {400, 10, 4},              // 25 frames a second: 40 ms
        {10000.0 / 15, 10, 7},     // 15 a second: 66.67 ms -> 67 ms -> 6.7
        {1000.0 / 30 * 9, 9, 3},   // 30 a second: 33 ms
        {1000.0 / 24 * 5, 5, 4},   // 24 a second: 41.67 -> 42 ms
        {450, 10, 4},              // 45 ms: 4.5 goes to the even 4
        {550, 10, 6},              // 55 ms: 5.5 goes to the even 6
        {10000.0 / 29.97, 10, 3},  // 33.37 ms
        {100, 10, 2},              // 100 a second: 10 ms, delay 1 shown as 10 by browsers
        {1000.0 / 60 * 6, 6, 2},   // 60 a second: 17 ms -> 1.7 -> 2
        {1000.0 / 70 * 7, 7, 2},   // 70 a second: 14 ms -> 1
        {1000.0 / 200 * 4, 4, 2},  // 200 a second: 5 ms -> 0 (4 ms would be 0.4)
        {40, 1, 4},                // one frame
        {1e9, 1, 65535},           // longer than a GIF delay can say
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoFrameDelay(c.totalMs, c.frames), c.delay) << c.totalMs << " ms over " << c.frames;
}

TEST(VideoFrameTiming, FramesTooCloseToShowAreLeftOutAndTheRestKeepTheirTimes) {
    struct Case {
        const char* what;
        std::vector<double> startsMs;
        double endMs;
        bool everyFrame;
        std::vector<bool> kept;
        std::vector<int64_t> hundredths;
    };
    const auto rate = [](double fps, int frames) {
        std::vector<double> starts;
        for (int i = 0; i < frames; ++i) starts.push_back(i * 1000.0 / fps);
        return starts;
    };
    const Case cases[] = {
        {"25 a second", rate(25, 4), 160, false, {1, 1, 1, 1}, {4, 4, 4, 4}},
        {"50 a second", rate(50, 4), 80, false, {1, 1, 1, 1}, {2, 2, 2, 2}},
        // Starts 0 2 3 5 7 8, end 10: every third frame is too close.
        {"60 a second", rate(60, 6), 100, false, {1, 1, 0, 1, 1, 0}, {2, 3, 2, 3}},
        {"100 a second", rate(100, 4), 40, false, {1, 0, 1, 0}, {2, 2}},
        // Starts 0 1 2 2 3 4 5 6 7 8 8 9 (2.5 and 7.5 go to the even), end 10.
        {"120 a second", rate(120, 12), 100, false, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0}, {2, 2, 2, 2, 2}},
        {"100 a second, every frame", rate(100, 4), 40, true, {1, 1, 1, 1}, {2, 2, 2, 2}},
        {"gaps", {0, 40, 140}, 200, false, {1, 1, 1}, {4, 10, 6}},
        {"halves to even", {0, 15, 25}, 45, false, {1, 1, 0}, {2, 2}},
        {"shorter than a delay", {0}, 10, false, {1}, {2}},
        {"a frame of 1000 s", {0}, 1e6, false, {1}, {100000}},
        {"two of 1000 s", {0, 1e6}, 2e6, false, {1, 1}, {100000, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cVideoFrameTiming timing = VideoFrameTiming(c.startsMs, c.endMs, c.everyFrame);
        EXPECT_EQ(timing.Kept, c.kept);
        EXPECT_EQ(timing.Hundredths, c.hundredths);
    }
}

TEST(RepeatLongFrames, CopiesShowAFrameForItsWholeTime) {
    cGIF gif;
    for (int16_t n = 1; n <= 3; ++n) {
        gif.FrameInsert(n, 4, 3);
        gif.FrameDIBXOR(n).lpBits()[0] = uint8_t(n * 10);
        gif.FrameDisposalMethod(n, 3);
        gif.FrameUseTransparentColor(n, n == 3);
        gif.lpLocalPalette(n)[5] = uint8_t(n);
    }
    ASSERT_EQ(RepeatLongFrames(gif, {100001, 4, 65536}).Text(), "");
    const std::vector<uint16_t> delays = {50001, 50000, 4, 32768, 32768};
    const std::vector<int16_t> source = {1, 1, 2, 3, 3};
    ASSERT_EQ(gif.FramesCount(), 5);
    for (int16_t n = 1; n <= 5; ++n) {
        const int16_t from = source[size_t(n - 1)];
        EXPECT_EQ(gif.FrameDelay(n), delays[size_t(n - 1)]) << "frame " << n;
        EXPECT_EQ(gif.FrameDIBXOR(n).lpBits()[0], from * 10) << "frame " << n;
        EXPECT_EQ(gif.FrameDIBXOR(n).Width(), 4);
        EXPECT_EQ(gif.FrameDisposalMethod(n), 3);
        EXPECT_EQ(gif.FrameUseTransparentColor(n), from == 3);
        EXPECT_EQ(gif.lpLocalPalette(n)[5], from);
    }

    // More frames than a GIF holds: refused, the document as it was.
    cGIF one;
    one.FrameInsert(1, 2, 2);
    EXPECT_EQ(RepeatLongFrames(one, {int64_t(65535) * 40000}).Code(), eError::TooLargeForGIF);
    EXPECT_EQ(one.FramesCount(), 1);
}

TEST(LoadAVIFrames, BuildsFullScreenHalftoneFramesWithOneDelay) {
    TempDir dir;
    const auto file = dir / "gradient.avi";
    // ffv1 keeps RGB pictures exactly, so every frame must be the halftone
    // reduction of the very picture painted.
    const VideoRecipe recipe{"avi", "ffv1", 40, 30, 25, 10, Gradient, {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(file, recipe, &why)) << why;

    cGIF gif;
    RecordingProgress progress;
    ASSERT_EQ(LoadAVIFrames(file, gif, progress).Text(), "");
    ASSERT_EQ(gif.FramesCount(), 10);
    EXPECT_EQ(progress.Max(), 10);
    EXPECT_EQ(progress.values.front(), 1);
    EXPECT_EQ(progress.values.back(), 0);
    for (size_t i = 1; i + 1 < progress.values.size(); ++i) EXPECT_EQ(progress.values[i], progress.values[i - 1] + 1);

    EXPECT_EQ(gif.ScreenWidth(), 40);
    EXPECT_EQ(gif.ScreenHeight(), 30);
    EXPECT_EQ(gif.ScreenAspectByte(), 49);
    EXPECT_EQ(gif.AnimationLoops(), 0);
    EXPECT_TRUE(gif.GlobalPaletteExists());
    ASSERT_EQ(gif.GlobalPaletteEntries(), 216);
    cPal8bpp halftone;
    halftone.CreateHalfTone(4);
    EXPECT_EQ(std::memcmp(gif.lpGlobalPalette(), halftone.lpPalette(), 216 * 4), 0);

    std::vector<uint8_t> painted(size_t(40 * 30 * 4));
    for (int16_t n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gif.FrameDelay(n), 4);
        EXPECT_EQ(gif.FrameDisposalMethod(n), 3);
        EXPECT_EQ(gif.FrameLeft(n), 0);
        EXPECT_EQ(gif.FrameTop(n), 0);
        EXPECT_FALSE(gif.FrameUseTransparentColor(n));
        EXPECT_FALSE(gif.LocalPaletteUsed(n));
        EXPECT_EQ(gif.LocalPaletteEntries(n), 0);
        EXPECT_EQ(std::memcmp(gif.lpLocalPalette(n), halftone.lpPalette(), 216 * 4), 0);

        cDib source, expected;
        ASSERT_TRUE(source.Create(40, 30, 32));
        Gradient(n - 1, source.lpBits(), source.BytesPerScanLine(), 40, 30);
        cPal8bpp palette;
        ConvertTo8bpp(source, expected, palette, false);
        const cDib& frame = gif.FrameDIBXOR(n);
        ASSERT_EQ(frame.Width(), 40);
        ASSERT_EQ(frame.Height(), 30);
        ASSERT_EQ(frame.BPP(), 8);
        EXPECT_EQ(std::memcmp(frame.lpBits(), expected.lpBits(), size_t(expected.Size())), 0);
        EXPECT_EQ(gif.FrameDIBAND(n).BPP(), 1);
    }

    // Saved and read back: a 256-entry global table, a control extension
    // with disposal 3 and delay 4 on every frame, the same pixels.
    const auto out = dir / "gradient.gif";
    ASSERT_EQ(gif.Save(out, 1, gif.FramesCount(), 0).Text(), "");
    cGIF back;
    ASSERT_EQ(back.LoadFromFile(out).Text(), "");
    EXPECT_FALSE(back.IsDamaged());
    ASSERT_EQ(back.FramesCount(), 10);
    EXPECT_TRUE(back.LoopExtension());
    EXPECT_EQ(back.GlobalPaletteEntries(), 256);
    EXPECT_EQ(std::memcmp(back.lpGlobalPalette(), halftone.lpPalette(), 216 * 4), 0);
    EXPECT_EQ(back.GlobalPaletteRGBEntry(216), 0u);
    for (int16_t n = 1; n <= 10; ++n) {
        EXPECT_EQ(back.FrameDelay(n), 4);
        EXPECT_EQ(back.FrameDisposalMethod(n), 3);
        EXPECT_FALSE(back.LocalPaletteUsed(n));
        EXPECT_EQ(
            std::memcmp(back.FrameDIBXOR(n).lpBits(), gif.FrameDIBXOR(n).lpBits(), size_t(gif.FrameDIBXOR(n).Size())),
            0);
    }
}

TEST(LoadAVIFrames, FrameCountAndDelayFromEveryKindOfVideo) {
    struct Case {
        const char* container;
        const char* codec;
        const char* extension;
        int fps;
        int frames;
        int bFrames = 0;
    };
    const Case cases[] = {
        {"avi", "ffv1", "avi", 25, 10},
        {"avi", "mpeg4", "avi", 15, 10},
        {"avi", "ffv1", "avi", 100, 10},  // 10 ms frames: delay 2, not 1
        {"avi", "ffv1", "avi", 25, 1},
        {"avi", "mjpeg", "avi", 30, 12},
        // Pictures decoded out of file order; AVI gives them no times of
        // their own.
        {"avi", "mpeg4", "avi", 25, 14, 2},
        {"mp4", "mpeg4", "mp4", 25, 14, 2},
        {"mp4", "mpeg4", "mp4", 25, 10},
        {"mp4", "libx264", "mp4", 15, 10},
        // No stated frame count: the pictures are counted.
        {"matroska", "ffv1", "mkv", 15, 10},
        {"matroska", "ffv1", "mkv", 25, 1},
        {"webm", "libvpx", "webm", 25, 10},
    };
    TempDir dir;
    int made = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.codec) + "-" + std::to_string(c.fps) + "-" + std::to_string(c.frames) +
                                 "-" + std::to_string(c.bFrames) + "." + c.extension;
        SCOPED_TRACE(name);
        if (!test::HasEncoder(c.codec)) {
            std::printf("no %s encoder here, %s not tested\n", c.codec, name.c_str());
            continue;
        }
        const VideoRecipe recipe{c.container, c.codec,  32, 24, c.fps, c.frames, SolidColors(kLevelColors),
                                 {},          c.bFrames};
        std::string why;
        ASSERT_TRUE(MakeVideo(dir / name, recipe, &why)) << why;
        ++made;
        cGIF gif;
        ASSERT_EQ(Load(dir / name, gif).Text(), "");
        // Each frame starts at the hundredth nearest the time of the video
        // frame it shows, the last ends with the clip; frames less than 2
        // hundredths after the one shown before are left out (at 100 a
        // second every other one).
        ASSERT_EQ(gif.FramesCount(), c.fps > 50 ? (c.frames + 1) / 2 : c.frames);
        int start = 0;
        for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
            const size_t shown = c.fps > 50 ? size_t(start * c.fps / 100) : size_t(n - 1);
            EXPECT_EQ(start, RoundHalfEven(double(shown) * 100.0 / c.fps)) << "frame " << n;
            start += gif.FrameDelay(n);
            const uint8_t expected = HalftoneIndex(kLevelColors[shown % kLevelColors.size()]);
            EXPECT_EQ(gif.FrameDIBXOR(n).Row(12)[16], expected) << "frame " << n;
        }
        EXPECT_EQ(start, RoundHalfEven(c.frames * 100.0 / c.fps));
    }
    EXPECT_GE(made, 7);
}

TEST(LoadAVIFrames, BlackAndWhiteVideoUsesOnlyTheFirstAndLastEntries) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 36, 20, 10, 3, test::Checkerboard(3), {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "bw.avi", recipe, &why)) << why;
    cGIF gif;
    ASSERT_EQ(Load(dir / "bw.avi", gif).Text(), "");
    ASSERT_EQ(gif.FramesCount(), 3);
    for (int16_t n = 1; n <= 3; ++n) {
        std::set<int> seen;
        const cDib& frame = gif.FrameDIBXOR(n);
        for (int y = 0; y < frame.Height(); ++y)
            for (int x = 0; x < frame.Width(); ++x) seen.insert(frame.Row(y)[x]);
        EXPECT_EQ(seen, (std::set<int>{0, 215})) << "frame " << n;
    }
}

TEST(LoadAVIFrames, SameFramesInAviAndMp4GiveTheSameDocument) {
    TempDir dir;
    std::string why;
    for (const char* container : {"avi", "mp4"}) {
        const VideoRecipe recipe{container, "mpeg4", 40, 30, 25, 8, Gradient, {}};
        ASSERT_TRUE(MakeVideo(dir / (std::string("same.") + container), recipe, &why)) << why;
    }
    cGIF avi, mp4;
    ASSERT_EQ(Load(dir / "same.avi", avi).Text(), "");
    ASSERT_EQ(Load(dir / "same.mp4", mp4).Text(), "");
    std::vector<uint8_t> a, b;
    ASSERT_EQ(avi.SaveToStream(a, 1, avi.FramesCount(), 0).Text(), "");
    ASSERT_EQ(mp4.SaveToStream(b, 1, mp4.FramesCount(), 0).Text(), "");
    EXPECT_EQ(avi.FramesCount(), 8);
    EXPECT_TRUE(a == b) << "the two documents save differently";
}

TEST(LoadAVIFrames, DroppedFramesRepeatThePictureBefore) {
    // Pictures at frame times 0, 1, 2, 5, 6 and 9 of a 10-frame-a-second
    // AVI: the times left out are dropped frames, during which the picture
    // before stays on screen. Each picture is one frame that lasts until
    // the next, the last one until the end of the clip.
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 16, 16, 10, 6, SolidColors(kLevelColors), {0, 1, 2, 5, 6, 9}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "drops.avi", recipe, &why)) << why;
    cGIF gif;
    ASSERT_EQ(Load(dir / "drops.avi", gif).Text(), "");
    const uint16_t delays[] = {10, 10, 30, 10, 30, 10};
    ASSERT_EQ(gif.FramesCount(), 6);
    for (int16_t n = 1; n <= 6; ++n) {
        EXPECT_EQ(gif.FrameDIBXOR(n).Row(8)[8], HalftoneIndex(kLevelColors[size_t(n - 1)])) << "frame " << n;
        EXPECT_EQ(gif.FrameDelay(n), delays[n - 1]) << "frame " << n;
        EXPECT_EQ(gif.FrameDisposalMethod(n), 3);
    }
}

TEST(LoadAVIFrames, TruncatedVideoFailsKeepingTheFramesRead) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 32, 32, 25, 20, Gradient, {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "cut.avi", recipe, &why)) << why;
    std::filesystem::resize_file(dir / "cut.avi", std::filesystem::file_size(dir / "cut.avi") / 2);
    cGIF gif;
    RecordingProgress progress;
    const cStatus read = LoadAVIFrames(dir / "cut.avi", gif, progress);
    EXPECT_EQ(read.Code(), eError::VideoUnreadable);
    EXPECT_NE(read.Text().find("of its 20 frames"), std::string::npos) << read.Text();
    EXPECT_GT(gif.FramesCount(), 0);
    EXPECT_LT(gif.FramesCount(), 20);
    EXPECT_EQ(progress.values.back(), 0);
}

// Overwrites the data of chunk Index (from 0) of an AVI file's movie list.
void SpoilAviChunk(const std::filesystem::path& file, int Index) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("movi") + 4;
    for (int k = 0; k < Index; ++k) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8 + size + (size & 1);
    }
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    std::fill_n(bytes.begin() + std::ptrdiff_t(at + 8), size, 'Z');
    f.seekp(0);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(LoadAVIFrames, UndecodableFrameEndsTheReadKeepingItsBlankFrame) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "mjpeg", 32, 24, 25, 10, SolidColors(kLevelColors), {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "spoilt.avi", recipe, &why)) << why;
    SpoilAviChunk(dir / "spoilt.avi", 4);
    cGIF gif;
    RecordingProgress progress;
    const cStatus read = LoadAVIFrames(dir / "spoilt.avi", gif, progress);
    EXPECT_EQ(read.Code(), eError::VideoUnreadable);
    EXPECT_NE(read.Text().find("frame 5"), std::string::npos) << read.Text();
    ASSERT_EQ(gif.FramesCount(), 5);
    for (int16_t n = 1; n <= 4; ++n)
        EXPECT_EQ(gif.FrameDIBXOR(n).Row(12)[16], HalftoneIndex(kLevelColors[size_t(n - 1)])) << "frame " << n;
    EXPECT_EQ(MaxPixelValue(gif.FrameDIBXOR(5)), 0);
    EXPECT_EQ(progress.values.back(), 0);
}

TEST(LoadAVIFrames, RefusesWhatIsNotAVideoOrDoesNotFitLeavingTheDocumentAlone) {
    TempDir dir;
    std::ofstream(dir / "text.avi") << "not a video at all";
    const VideoRecipe recipe{"avi", "ffv1", 32, 32, 25, 10, Gradient, {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "big.avi", recipe, &why)) << why;
    struct Case {
        std::filesystem::path file;
        uint64_t maxPixels;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "text.avi", uint64_t(1) << 30, "not a video file"},
        {dir / "nothing-here.avi", uint64_t(1) << 30, "not a video file"},
        // Ten frames of 32 x 32 need 10240 pixels.
        {dir / "big.avi", 10239, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        cGIF gif;
        gif.MaxPixels(c.maxPixels);
        RecordingProgress progress;
        const cStatus read = LoadAVIFrames(c.file, gif, progress);
        EXPECT_FALSE(read);
        EXPECT_NE(read.Text().find(c.reason), std::string::npos) << read.Text();
        EXPECT_EQ(gif.FramesCount(), 0);
        EXPECT_FALSE(gif.GlobalPaletteExists());
        EXPECT_TRUE(progress.values.empty() || progress.values.back() == 0);
    }
    cGIF fits;
    fits.MaxPixels(10240);
    EXPECT_EQ(Load(dir / "big.avi", fits).Text(), "");
}

// Only the frames asked for are kept, and the budget and the limits of a
// GIF count only them: a video too long to read whole gives a few of its
// frames. The read says how many frames the video has once it has gone to
// its end.
TEST(LoadAVIFrames, KeepsOnlyTheFramesAskedFor) {
    TempDir dir;
    const auto file = dir / "ten.avi";
    std::string why;
    ASSERT_TRUE(MakeVideo(file, {"avi", "ffv1", 32, 32, 25, 10, SolidColors(kLevelColors), {}}, &why)) << why;
    struct Case {
        int32_t first, last;
        int16_t kept;           // -1: the read fails
        int32_t framesInVideo;  // 0: the read stopped before the end
    };
    const Case cases[] = {
        {1, 0, 10, 10}, {3, 4, 2, 0}, {9, 0, 2, 10}, {10, 10, 1, 10}, {8, 15, 3, 10}, {11, 0, -1, 10}, {11, 12, -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        cGIF gif;
        RecordingProgress progress;
        int32_t frames = -1;
        cVideoReadOptions options;
        options.First = c.first;
        options.Last = c.last;
        options.FramesInVideo = &frames;
        const cStatus read = LoadAVIFrames(file, gif, progress, options);
        EXPECT_EQ(frames, c.framesInVideo);
        EXPECT_EQ(progress.values.back(), 0);
        if (c.kept < 0) {
            EXPECT_EQ(read.Code(), eError::VideoUnreadable);
            continue;
        }
        ASSERT_EQ(read.Text(), "");
        ASSERT_EQ(gif.FramesCount(), c.kept);
        for (int16_t n = 1; n <= c.kept; ++n) {
            const size_t videoFrame = size_t(c.first + n - 2);
            EXPECT_EQ(gif.FrameDIBXOR(n).Row(8)[8], HalftoneIndex(kLevelColors[videoFrame % kLevelColors.size()]));
            EXPECT_EQ(gif.FrameDelay(n), 4);
        }
    }

    // Ten frames pass these limits; two do not.
    const uint64_t twoFrames = VideoMemoryNeed(32, 32, 2);
    struct Limit {
        uint64_t maxPixels;
        uint64_t budget;
        const char* refusal;
    };
    for (const Limit& l : {Limit{2 * 32 * 32, 0, "pass the limit of 2048 pixels"},
                           Limit{uint64_t(1) << 30, twoFrames, "too large for the memory budget"}}) {
        SCOPED_TRACE(l.refusal);
        cGIF whole;
        whole.MaxPixels(l.maxPixels);
        cProgress quiet;
        const cStatus refused = LoadAVIFrames(file, whole, quiet, l.budget);
        EXPECT_NE(refused.Text().find(l.refusal), std::string::npos) << refused.Text();
        EXPECT_EQ(whole.FramesCount(), 0);
        cGIF two;
        two.MaxPixels(l.maxPixels);
        cVideoReadOptions options;
        options.First = 6;
        options.Last = 7;
        options.MemoryBudget = l.budget;
        EXPECT_EQ(LoadAVIFrames(file, two, quiet, options).Text(), "");
        EXPECT_EQ(two.FramesCount(), 2);
    }
}

// A container's frame count is an estimate: a two-frame file that states
// 100,000 frames (more than a GIF holds, more than the budget takes) is
// read as the two frames it holds, timed by their own duration rather than
// the length the false count gives the stream.
TEST(LoadAVIFrames, StatedFrameCountIsOnlyAnEstimate) {
    TempDir dir;
    const auto file = dir / "claims.avi";
    std::string why;
    ASSERT_TRUE(MakeVideo(file, {"avi", "ffv1", 32, 24, 25, 2, SolidColors(kLevelColors), {}}, &why)) << why;
    ASSERT_TRUE(test::StateAviFrames(file, 100000));
    cVideoReader video;
    ASSERT_EQ(video.Open(file).Text(), "");
    ASSERT_EQ(video.StatedFrames(), 100000);
    cGIF gif;
    RecordingProgress progress;
    int32_t frames = 0;
    cVideoReadOptions options;
    options.MemoryBudget = VideoMemoryNeed(32, 24, 1000);
    options.FramesInVideo = &frames;
    ASSERT_EQ(LoadAVIFrames(file, gif, progress, options).Text(), "");
    EXPECT_EQ(frames, 2);
    ASSERT_EQ(gif.FramesCount(), 2);
    EXPECT_EQ(gif.FrameDelay(1), 4);
    EXPECT_EQ(gif.FrameDelay(2), 4);
    EXPECT_EQ(progress.values, (std::vector<int32_t>{1, 2, 0}));
}

TEST(SetFramesTransparency, MakesOneIndexTransparentInEveryFrameAndBack) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 24, 8, 25, 3, test::Checkerboard(4), {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "bw.avi", recipe, &why)) << why;
    cGIF gif;
    ASSERT_EQ(Load(dir / "bw.avi", gif).Text(), "");

    for (const bool use : {true, false}) {
        SCOPED_TRACE(use);
        RecordingProgress progress;
        SetFramesTransparency(gif, use, 215, progress);
        EXPECT_EQ(progress.Max(), 3);
        EXPECT_EQ(progress.values, (std::vector<int32_t>{1, 2, 3, 0}));
        for (int16_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(gif.FrameUseTransparentColor(n), use);
            EXPECT_EQ(gif.FrameTransparentColorIndex(n), 215);
            const cDib& xr = gif.FrameDIBXOR(n);
            const cDib& mask = gif.FrameDIBAND(n);
            for (int y = 0; y < xr.Height(); ++y)
                for (int x = 0; x < xr.Width(); ++x) {
                    const bool bit = mask.Row(y)[x / 8] & (0x80 >> (x % 8));
                    ASSERT_EQ(bit, use && xr.Row(y)[x] == 215) << "frame " << n << " at " << x << "," << y;
                }
            // White shows as black while it is transparent, as itself again after.
            EXPECT_EQ(xr.ColorTable()[215 * 4], use ? 0 : 255);
        }
    }
}

// With a memory budget, a read stops with a refusal saying what it needs at
// the frame that would pass the budget, and leaves the document empty; a
// budget too small for one frame refuses before any picture is decoded.
// A video that needs just the budget is read.
TEST(LoadAVIFrames, MemoryBudgetCountsTheFramesKept) {
    TempDir dir;
    const auto file = dir / "clip.mkv";
    std::string why;
    ASSERT_TRUE(MakeVideo(file, {"matroska", "ffv1", 64, 48, 25, 6, SolidColors(kLevelColors), {}}, &why)) << why;
    const uint64_t need = VideoMemoryNeed(64, 48, 6);
    const uint64_t one = VideoMemoryNeed(64, 48, 1);
    EXPECT_GT(VideoMemoryNeed(64, 48, 7), need);
    EXPECT_GT(need, uint64_t(64 * 48 * 6) * 2);
    struct Case {
        uint64_t budget;
        bool read;
        uint64_t refusedNeed;  // what the refusal says is needed
        bool decodedAny;
    };
    for (const Case c : {Case{need, true, 0, true}, Case{need - 1, false, need, true}, Case{one - 1, false, one, false},
                         Case{0, true, 0, true}}) {
        SCOPED_TRACE(c.budget);
        cGIF gif;
        RecordingProgress progress;
        const cStatus read = LoadAVIFrames(file, gif, progress, c.budget);
        EXPECT_EQ(read.Code(), c.read ? eError::None : eError::TooLarge) << read.Text();
        EXPECT_EQ(gif.FramesCount(), c.read ? 6 : 0);
        if (!c.read) {
            EXPECT_EQ(read.Text(), "too large for the memory budget: it needs about " +
                                       std::to_string((c.refusedNeed >> 20) + 1) + " MB, the budget is " +
                                       std::to_string(c.budget >> 20) + " MB");
            EXPECT_EQ(progress.values.empty(), !c.decodedAny);
            if (c.decodedAny) {
                EXPECT_EQ(progress.values.back(), 0);
            }
        }
    }
}

}  // namespace
}  // namespace zopra
