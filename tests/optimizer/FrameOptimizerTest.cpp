// Frame optimization: minimum bounding rectangle, frame differencing and the
// frame crop.
#include <gtest/gtest.h>

#include "OptimizerTestUtil.h"
#include "mFrameOptimizer.h"
#include "mGIFOptimizer.h"

namespace zopra::test {
namespace {

const uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// Runs the pass and checks that the file written still plays as the
// document played before.
void OptimizeAndCompare(cGIF& gif, int16_t method) {
    cGIF before;
    ASSERT_TRUE(Reload(gif, before));
    cProgress progress;
    EXPECT_TRUE(OptimizeFrames(gif, method, progress));
    EXPECT_EQ(progress.Value(), 0);
    cGIF after;
    ASSERT_EQ(Reload(gif, after).Text(), "");
    EXPECT_EQ(PlayDifference(before, after), "");
}

Rect ScreenRect(const cGIF& gif, int16_t f) { return FrameRect(gif, f); }

TEST(MinimumBoundingRectangle, CropsToTheChangedBlock) {
    cGIF gif;
    Build(gif, 10, 8, {kRed, kGreen, kBlue},
          {{.W = 10, .H = 8, .Fill = 0},
           {.W = 10, .H = 8, .Pixels = WithBlock(10, 8, 0, 2, 3, 7, 6, 1)},
           {.X = 1, .Y = 1, .W = 8, .H = 6, .Pixels = WithBlock(8, 6, 0, 1, 2, 6, 5, 1)}});
    gif.FrameDIBXOR(3).Row(3)[3] = 2;
    OptimizeAndCompare(gif, MinimumBoundingRectangle);
    ASSERT_EQ(gif.FramesCount(), 3);
    EXPECT_EQ(ScreenRect(gif, 1), (Rect{0, 0, 10, 8}));
    EXPECT_EQ(ScreenRect(gif, 2), (Rect{2, 3, 7, 6}));
    // Frame 3 lies inside frame 2 and differs from it in one pixel.
    EXPECT_EQ(ScreenRect(gif, 3), (Rect{4, 4, 5, 5}));
}

// Over a white frame, frame 3 repeats frame 2 (the same colours through
// another palette, the same transparent pixels); a last one-pixel frame shows
// what the screen keeps afterwards.
struct RepeatCase {
    const char* name;
    uint8_t firstDisposal;
    uint8_t secondDisposal;
    uint16_t firstDelay;
    uint16_t secondDelay;
    int16_t framesAfter;
    Rect secondAfter;  // the repeating frame's screen rectangle afterwards, when it stays
};

TEST(MinimumBoundingRectangle, RepeatedFrame) {
    const Rect full{0, 0, 6, 4}, onePixel{0, 0, 1, 1};
    const RepeatCase cases[] = {
        {"removed, delays joined", 0, 1, 20, 30, 3, {}},
        {"clears to background: stays whole", 0, 2, 20, 30, 4, full},
        {"restores previous: stays whole", 1, 3, 20, 30, 4, full},
        {"disposal 6: stays whole", 0, 6, 20, 30, 4, full},
        // Joining would change the timing: the frame stays as one pixel.
        {"zero delay before", 0, 0, 0, 30, 4, onePixel},
        {"delay 1 after", 0, 0, 20, 1, 4, onePixel},
        {"sum beyond 16 bits", 0, 0, 40000, 30000, 4, onePixel},
        // Frames after a frame that restores anything are never compared:
        // what they are drawn over is not the previous frame's picture.
        {"after disposal 2", 2, 0, 20, 30, 4, full},
        {"after disposal 3", 3, 0, 20, 30, 4, full},
        {"after disposal 5", 5, 0, 20, 30, 4, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF gif;
        Build(gif, 6, 4, {kRed, kGreen, kBlue, kWhite},
              {{.W = 6, .H = 4, .Fill = 3},
               {.W = 6, .H = 4, .Pixels = WithBlock(6, 4, 1, 1, 1, 3, 3, 2), .Transparent = 2,
                .Disposal = c.firstDisposal, .Delay = c.firstDelay},
               {.W = 6, .H = 4, .Pixels = WithBlock(6, 4, 0, 1, 1, 3, 3, 2), .Transparent = 2,
                .Disposal = c.secondDisposal, .Delay = c.secondDelay, .LocalColors = {kGreen, kWhite, kBlue}},
               {.X = 5, .Y = 3, .W = 1, .H = 1, .Fill = 0, .Delay = 5}});
        OptimizeAndCompare(gif, MinimumBoundingRectangle);
        ASSERT_EQ(gif.FramesCount(), c.framesAfter);
        if (c.framesAfter == 3) {
            EXPECT_EQ(gif.FrameDelay(2), uint16_t(c.firstDelay + c.secondDelay));
        } else {
            EXPECT_EQ(ScreenRect(gif, 3), c.secondAfter);
            EXPECT_EQ(gif.FrameDelay(3), c.secondDelay);
        }
    }
}

TEST(MinimumBoundingRectangle, LeavesFramesNotInsideThePreviousOne) {
    const FramePlan seconds[] = {
        {.W = 8, .H = 4},            // larger
        {.X = 3, .W = 6, .H = 4},  // partly over
    };
    for (const FramePlan& second : seconds) {
        cGIF gif;
        Build(gif, 10, 4, {kRed, kGreen}, {{.W = 6, .H = 4}, second});
        const Rect before = ScreenRect(gif, 2);
        OptimizeAndCompare(gif, MinimumBoundingRectangle);
        ASSERT_EQ(gif.FramesCount(), 2);
        EXPECT_EQ(ScreenRect(gif, 2), before);
    }
}

// Transparent in both frames, but the transparent entries hold different
// colours: counted as a change, so the frame stays.
TEST(MinimumBoundingRectangle, TransparentEntriesOfDifferentColourDiffer) {
    cGIF gif;
    Build(gif, 2, 1, {},
          {{.W = 2, .H = 1, .Pixels = {0, 1}, .Transparent = 1, .LocalColors = {kRed, kGreen}},
           {.W = 2, .H = 1, .Pixels = {0, 1}, .Transparent = 1, .LocalColors = {kRed, kBlue}}});
    OptimizeAndCompare(gif, MinimumBoundingRectangle);
    ASSERT_EQ(gif.FramesCount(), 2);
    EXPECT_EQ(ScreenRect(gif, 2), (Rect{1, 0, 2, 1}));
}

// A frame that clears its area to the background afterwards keeps that area
// whole: cropped, the margins it leaves would keep frame 1's pixels.
TEST(MinimumBoundingRectangle, NeverCropsAFrameThatClearsToBackground) {
    cGIF gif;
    Build(gif, 10, 8, {kRed, kGreen, kBlue},
          {{.W = 10, .H = 8, .Fill = 0},
           {.W = 10, .H = 8, .Pixels = WithBlock(10, 8, 0, 2, 3, 7, 6, 1), .Disposal = 2},
           {.W = 1, .H = 1, .Fill = 2}});
    OptimizeAndCompare(gif, MinimumBoundingRectangle);
    EXPECT_EQ(ScreenRect(gif, 2), (Rect{0, 0, 10, 8}));
}

TEST(FrameDifferencing, OpaqueFrameOnALocalPaletteGetsATransparentEntry) {
    cGIF gif;
    std::vector<uint32_t> local = DistinctColors(200, 1000);
    local[7] = kGreen;
    local[9] = kRed;
    Build(gif, 4, 2, {kRed, kGreen},
          {{.W = 4, .H = 2, .Pixels = {0, 1, 0, 1, 0, 0, 0, 0}},
           {.W = 4, .H = 2, .Pixels = {9, 9, 3, 7, 5, 5, 9, 9}, .LocalColors = local}});
    OptimizeAndCompare(gif, FrameDifferencing);
    ASSERT_EQ(gif.FramesCount(), 2);
    EXPECT_EQ(gif.LocalPaletteEntries(2), 201);
    EXPECT_TRUE(gif.FrameUseTransparentColor(2));
    EXPECT_EQ(gif.FrameTransparentColorIndex(2), 200);
    const cDib& d = gif.FrameDIBXOR(2);
    EXPECT_EQ(std::vector<uint8_t>(d.Row(0), d.Row(0) + 4), (std::vector<uint8_t>{200, 9, 3, 200}));
    EXPECT_EQ(std::vector<uint8_t>(d.Row(1), d.Row(1) + 4), (std::vector<uint8_t>{5, 5, 200, 200}));
    EXPECT_EQ(ScreenRect(gif, 2), (Rect{0, 0, 4, 2}));
}

TEST(FrameDifferencing, GlobalFramesShareOneAddedEntry) {
    for (const int entries : {100, 256}) {
        SCOPED_TRACE(entries);
        cGIF gif;
        std::vector<FramePlan> frames;
        for (int i = 0; i < 10; ++i) frames.push_back({.W = 3, .H = 1, .Pixels = {0, uint8_t(i), 0}});
        Build(gif, 3, 1, DistinctColors(entries), frames);
        OptimizeAndCompare(gif, FrameDifferencing);
        ASSERT_EQ(gif.FramesCount(), 10);
        if (entries == 256) {
            for (int16_t f = 1; f <= 10; ++f) EXPECT_FALSE(gif.FrameUseTransparentColor(f));
            EXPECT_EQ(gif.FrameDIBXOR(2).Row(0)[0], 0);
            continue;
        }
        EXPECT_EQ(gif.GlobalPaletteEntries(), 101);
        EXPECT_FALSE(gif.FrameUseTransparentColor(1));
        for (int16_t f = 2; f <= 10; ++f) {
            EXPECT_TRUE(gif.FrameUseTransparentColor(f));
            EXPECT_EQ(gif.FrameTransparentColorIndex(f), 100);
            EXPECT_EQ(gif.LocalPaletteEntries(f), 101);
            EXPECT_EQ(gif.FrameDIBXOR(f).Row(0)[0], 100);
            EXPECT_EQ(ScreenRect(gif, f), (Rect{0, 0, 3, 1}));
        }
    }
}

// Pixels over a transparent pixel of the previous frame, or over a frame
// that restores anything afterwards, keep their colour.
TEST(FrameDifferencing, ComparesOnlyWithWhatTheScreenShows) {
    for (const uint8_t firstDisposal : std::vector<uint8_t>{0, 2, 3, 4, 7}) {
        SCOPED_TRACE(int(firstDisposal));
        cGIF gif;
        Build(gif, 3, 1, {kRed, kGreen, kBlue},
              {{.W = 3, .H = 1, .Pixels = {0, 1, 2}, .Transparent = 2, .Disposal = firstDisposal},
               {.W = 3, .H = 1, .Pixels = {0, 1, 2}},
               {.W = 1, .H = 1}});
        OptimizeAndCompare(gif, FrameDifferencing);
        const uint8_t* px = gif.FrameDIBXOR(2).Row(0);
        const std::vector<uint8_t> expected =
            firstDisposal <= 1 ? std::vector<uint8_t>{3, 3, 2} : std::vector<uint8_t>{0, 1, 2};
        EXPECT_EQ(std::vector<uint8_t>(px, px + 3), expected);
    }
}

TEST(CropFrame, CutsAndMovesTheFrame) {
    cGIF gif;
    Build(gif, 10, 10, {kRed, kGreen}, {{.X = 2, .Y = 1, .W = 5, .H = 4, .Pixels = WithBlock(5, 4, 0, 1, 2, 3, 4, 1)}});
    EXPECT_FALSE(CropFrame(gif, 1, {0, 0, 6, 4}));  // not inside the frame
    EXPECT_FALSE(CropFrame(gif, 1, {2, 2, 2, 3}));  // empty
    EXPECT_FALSE(CropFrame(gif, 2, {0, 0, 1, 1}));  // no such frame
    EXPECT_EQ(ScreenRect(gif, 1), (Rect{2, 1, 7, 5}));
    ASSERT_TRUE(CropFrame(gif, 1, {1, 2, 3, 4}));
    EXPECT_EQ(ScreenRect(gif, 1), (Rect{3, 3, 5, 5}));
    const cDib& d = gif.FrameDIBXOR(1);
    for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(d.Row(y)[0] + d.Row(y)[1], 2);
    EXPECT_EQ(gif.FrameDIBAND(1).Width(), 2);
}

}  // namespace
}  // namespace zopra::test
