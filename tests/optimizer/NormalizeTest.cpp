// Transparency and disposal normalisation.
#include <gtest/gtest.h>

#include "OptimizerTestUtil.h"
#include "mTransparencyDisposal.h"

namespace zopra::test {
namespace {

bool Normalize(cGIF& gif) {
    cProgress progress;
    const bool ok = bool(NormalizeTransparencyAndDisposal(gif, progress));
    EXPECT_EQ(progress.Value(), 0);
    return ok;
}

TEST(Normalize, DropsTransparencyThatNoPixelUses) {
    cGIF gif;
    Build(gif, 4, 4, DistinctColors(8),
          {{.W = 4, .H = 4, .Fill = 1, .Transparent = 5},
           {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 1, 0, 0, 1, 1, 5), .Transparent = 5},
           {.W = 4, .H = 4, .Fill = 2}});
    gif.FrameTransparentColorIndex(3, 7);  // stale index of a frame without transparency
    ASSERT_TRUE(Normalize(gif));
    EXPECT_FALSE(gif.FrameUseTransparentColor(1));
    EXPECT_EQ(gif.FrameTransparentColorIndex(1), 0);
    EXPECT_TRUE(gif.FrameUseTransparentColor(2));
    EXPECT_EQ(gif.FrameTransparentColorIndex(2), 5);
    EXPECT_EQ(gif.FrameTransparentColorIndex(3), 0);
}

// Frame 1 (disposal given) at 0,0 size 4 x 4, then frame 2 as described.
struct HiddenDisposalCase {
    const char* name;
    uint8_t firstDisposal;
    FramePlan second;
    uint8_t expected;  // frame 1's disposal afterwards
};

TEST(Normalize, ClearsOnlyDisposalsThatTheNextFrameHides) {
    const HiddenDisposalCase cases[] = {
        {"covered exactly", 2, {.W = 4, .H = 4}, 0},
        {"covered by a larger frame, restore previous", 3, {.W = 6, .H = 6}, 0},
        {"one pixel short on the right", 2, {.W = 3, .H = 4}, 2},
        {"one pixel short at the top", 2, {.Y = 1, .W = 4, .H = 4}, 2},
        {"next frame transparent", 2, {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 1, 0, 0, 1, 1, 0), .Transparent = 0}, 2},
        {"next frame clears to background", 2, {.W = 4, .H = 4, .Disposal = 2}, 0},
        // The next frame brings back the picture from before it, which the
        // disposal of frame 1 made: that disposal must stay.
        {"next frame restores previous", 2, {.W = 4, .H = 4, .Disposal = 3}, 2},
        {"next frame with disposal 5", 3, {.W = 4, .H = 4, .Disposal = 5}, 3},
        {"keep stays keep", 1, {.W = 4, .H = 4}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF gif;
        FramePlan second = c.second;
        if (second.Pixels.empty()) second.Fill = 1;
        Build(gif, 6, 6, DistinctColors(4), {{.W = 4, .H = 4, .Fill = 2, .Disposal = c.firstDisposal}, second, {.W = 6, .H = 6}});
        ASSERT_TRUE(Normalize(gif));
        EXPECT_EQ(gif.FrameDisposalMethod(1), c.expected);
        EXPECT_EQ(gif.FrameDisposalMethod(3), 0);  // the last frame's disposal is always cleared
    }
}

TEST(Normalize, SingleFrameLosesItsDisposal) {
    cGIF gif;
    Build(gif, 2, 2, DistinctColors(2), {{.W = 2, .H = 2, .Disposal = 3}});
    ASSERT_TRUE(Normalize(gif));
    EXPECT_EQ(gif.FrameDisposalMethod(1), 0);
}

TEST(Normalize, BackgroundIndexFitsTheGlobalPalette) {
    for (const auto& [background, expected] : {std::pair{20, 21}, std::pair{15, 16}}) {
        cGIF gif;
        Build(gif, 2, 2, DistinctColors(16), {{.W = 2, .H = 2}});
        gif.ScreenBackgroundColorIndex(uint8_t(background));
        ASSERT_TRUE(Normalize(gif));
        EXPECT_EQ(gif.GlobalPaletteEntries(), expected);
    }
}

TEST(Normalize, TransparentIndicesFitTheirPalettes) {
    cGIF gif;
    Build(gif, 4, 4, DistinctColors(64),
          {{.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 1, 0, 0, 1, 1, 40), .Transparent = 40},
           {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 1, 0, 0, 1, 1, 200), .Transparent = 200},
           {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 1, 0, 0, 1, 1, 12), .Transparent = 12, .LocalColors = DistinctColors(8)},
           {.W = 4, .H = 4, .Fill = 1, .LocalColors = DistinctColors(8)}});
    gif.FrameTransparentColorIndex(4, 30);  // ignored: no transparency
    ASSERT_TRUE(Normalize(gif));
    EXPECT_EQ(gif.GlobalPaletteEntries(), 201);
    EXPECT_EQ(gif.LocalPaletteEntries(1), 201);
    EXPECT_EQ(gif.LocalPaletteEntries(2), 201);
    EXPECT_EQ(gif.LocalPaletteEntries(3), 13);
    EXPECT_EQ(gif.LocalPaletteEntries(4), 8);
}

// A pixel beyond its palette's entries shows black; the entry count grows to
// cover it (the palette passes and the writer need that), and the file
// written plays as before.
TEST(Normalize, EntryCountsCoverEveryPixelValue) {
    const std::vector<FramePlan> frames = {
        {.W = 4, .H = 2, .Pixels = {0, 1, 9, 2, 3, 3, 1, 0}},
        {.W = 2, .H = 2, .Pixels = {0, 5, 1, 1}, .LocalColors = DistinctColors(2, 50)}};
    cGIF gif, original;
    Build(gif, 4, 2, DistinctColors(4), frames);
    Build(original, 4, 2, DistinctColors(4), frames);
    std::vector<uint8_t> refused;
    EXPECT_FALSE(original.SaveToStream(refused, 1, 2, 0));
    ASSERT_TRUE(Normalize(gif));
    EXPECT_EQ(gif.GlobalPaletteEntries(), 10);
    EXPECT_EQ(gif.LocalPaletteEntries(1), 10);
    EXPECT_EQ(gif.LocalPaletteEntries(2), 6);
    cGIF saved;
    ASSERT_EQ(Reload(gif, saved).Text(), "");
    EXPECT_EQ(PlayDifference(original, saved), "");
}

// Frames with neither a local nor a global palette show black: they get an
// all-black global palette instead of none.
TEST(Normalize, FramesWithoutAnyPaletteGetABlackGlobalPalette) {
    cGIF gif;
    Build(gif, 2, 1, {}, {{.W = 2, .H = 1, .Pixels = {0, 3}}, {.W = 1, .H = 1, .Fill = 1, .LocalColors = {0xFFFFFF, 0x0000FF}}});
    ASSERT_TRUE(Normalize(gif));
    ASSERT_TRUE(gif.GlobalPaletteExists());
    EXPECT_EQ(gif.GlobalPaletteEntries(), 4);
    EXPECT_EQ(gif.LocalPaletteEntries(1), 4);
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(gif.GlobalPaletteRGBEntry(i), 0u);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(gif.SaveToStream(bytes, 1, 2, 0).Text(), "");
}

}  // namespace
}  // namespace zopra::test
