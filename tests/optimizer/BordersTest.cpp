// Cropping of transparent borders and removal of frames that draw nothing.
#include <gtest/gtest.h>

#include "OptimizerTestUtil.h"
#include "mTransparentBorders.h"

namespace zopra::test {
namespace {

const std::vector<uint32_t> kColors = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};

void CropAndCompare(cGIF& gif) {
    cGIF before;
    ASSERT_TRUE(Reload(gif, before));
    cProgress progress;
    EXPECT_TRUE(CropTransparentBorders(gif, progress));
    EXPECT_EQ(progress.Value(), 0);
    cGIF after;
    ASSERT_EQ(Reload(gif, after).Text(), "");
    EXPECT_EQ(PlayDifference(before, after), "");
}

TEST(CropTransparentBorders, CutsToTheOpaquePixels) {
    cGIF gif;
    Build(gif, 120, 90, kColors,
          {{.X = 3, .Y = 4, .W = 100, .H = 80, .Pixels = WithBlock(100, 80, 0, 10, 5, 40, 25, 2), .Transparent = 0}});
    gif.FrameDIBXOR(1).Row(24)[39] = 1;
    CropAndCompare(gif);
    EXPECT_EQ(FrameRect(gif, 1), (Rect{13, 9, 43, 29}));
}

TEST(CropTransparentBorders, LeavesFramesWithNothingToCut) {
    const FramePlan frames[] = {
        {.W = 5, .H = 5, .Pixels = WithBlock(5, 5, 0, 1, 1, 4, 4, 1)},  // no transparency
        {.W = 5, .H = 5, .Pixels = WithBlock(5, 5, 1, 1, 1, 4, 4, 0), .Transparent = 0},  // touches every edge
        {.W = 5, .H = 5, .Transparent = 0},  // a single frame transparent all over
    };
    for (const FramePlan& f : frames) {
        cGIF gif;
        Build(gif, 5, 5, kColors, {f});
        CropAndCompare(gif);
        EXPECT_EQ(FrameRect(gif, 1), (Rect{0, 0, 5, 5}));
    }
}

// Five frames; frame 3 is transparent all over.
struct EmptyFrameCase {
    const char* name;
    uint8_t secondDisposal;
    uint8_t thirdDisposal;
    uint16_t secondDelay;
    uint16_t thirdDelay;
    bool removed;
    Rect thirdAfter;  // when it stays
};

TEST(CropTransparentBorders, FrameThatDrawsNothing) {
    const Rect full{0, 0, 4, 4}, onePixel{0, 0, 1, 1};
    const EmptyFrameCase cases[] = {
        {"removed, delays joined", 0, 1, 20, 30, true, {}},
        // Nothing shows during the frame, but its area is cleared after it
        // while the screen there is not background.
        {"clears to background", 0, 2, 20, 30, false, full},
        {"restores previous", 0, 3, 20, 30, false, onePixel},
        // What shows during frame 3 is the picture left by frame 2's
        // disposal, not frame 2's own picture: it must keep its time.
        {"after a frame that clears to background", 2, 0, 20, 30, false, onePixel},
        {"after a frame that restores previous", 3, 0, 20, 30, false, onePixel},
        {"after disposal 4", 4, 0, 20, 30, false, onePixel},
        // Joining would change the timing.
        {"zero delay", 0, 0, 20, 0, false, onePixel},
        {"delay 1 before", 0, 0, 1, 30, false, onePixel},
        {"sum beyond 16 bits", 0, 0, 30000, 40000, false, onePixel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF gif;
        Build(gif, 4, 4, kColors,
              {{.W = 4, .H = 4, .Fill = 3, .Delay = 7},
               {.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 1, .Disposal = c.secondDisposal, .Delay = c.secondDelay},
               {.W = 4, .H = 4, .Fill = 0, .Transparent = 0, .Disposal = c.thirdDisposal, .Delay = c.thirdDelay},
               {.X = 3, .Y = 3, .W = 1, .H = 1, .Fill = 2, .Delay = 8},
               {.W = 1, .H = 1, .Fill = 1, .Delay = 9}});
        CropAndCompare(gif);
        if (c.removed) {
            ASSERT_EQ(gif.FramesCount(), 4);
            EXPECT_EQ(gif.FrameDelay(2), c.secondDelay + c.thirdDelay);
            EXPECT_EQ(gif.FrameDelay(3), 8);
            EXPECT_EQ(gif.FrameDelay(4), 9);
        } else {
            ASSERT_EQ(gif.FramesCount(), 5);
            EXPECT_EQ(FrameRect(gif, 3), c.thirdAfter);
            EXPECT_EQ(gif.FrameDelay(3), c.thirdDelay);
        }
    }
}

// A frame that clears its area to the background afterwards is cut only
// where nothing but background lies under its margins; elsewhere the cut
// margins would keep what was drawn before.
TEST(CropTransparentBorders, FrameThatClearsToBackground) {
    const std::vector<uint8_t> sprite = WithBlock(6, 6, 0, 2, 2, 4, 4, 1);
    struct Case {
        const char* name;
        std::vector<FramePlan> before;
        Rect spriteAfter;
    };
    const Case cases[] = {
        {"first frame", {}, {2, 2, 4, 4}},
        {"after a frame cleared to background", {{.W = 6, .H = 6, .Fill = 3, .Disposal = 2}}, {2, 2, 4, 4}},
        {"after a frame that stays", {{.W = 6, .H = 6, .Fill = 3}}, {0, 0, 6, 6}},
        {"after a small frame that stays", {{.X = 5, .Y = 0, .W = 1, .H = 1, .Fill = 3}}, {0, 0, 6, 6}},
        {"after a frame drawn outside the margins", {{.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 3}}, {2, 2, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FramePlan> frames = c.before;
        frames.push_back({.W = 6, .H = 6, .Pixels = sprite, .Transparent = 0, .Disposal = 2});
        frames.push_back({.W = 1, .H = 1, .Fill = 2});
        cGIF gif;
        Build(gif, 6, 6, kColors, frames);
        CropAndCompare(gif);
        EXPECT_EQ(FrameRect(gif, int16_t(c.before.size() + 1)), c.spriteAfter);
    }
}

}  // namespace
}  // namespace zopra::test
