// Removal of unused palette entries and merging of local palettes.
#include <gtest/gtest.h>

#include "OptimizerTestUtil.h"
#include "mPaletteMerge.h"
#include "mPaletteReduction.h"

namespace zopra::test {
namespace {

// Joins the frame's rows into one array, taking only Width() bytes from each, so anything a row
// holds beyond its width stays out of the comparisons.
std::vector<uint8_t> PixelsOf(const cGIF& gif, int16_t f) {
    const cDib& d = gif.FrameDIBXOR(f);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < d.Height(); ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.Width());
    return out;
}

// The entries in use are 3, 7 and 250, so 256 - 3 = 253 go. Survivors keep their order and close
// up: 3 becomes 0, 7 becomes 1, 250 becomes 2, which turns the pixels 250, 3, 7 into 2, 0, 1.
TEST(ReduceGlobalPalette, KeepsUsedColoursInOrderAndRenumbers) {
    cGIF gif;
    const auto colors = DistinctColors(256);
    Build(gif, 3, 1, colors,
          {{.W = 3, .H = 1, .Pixels = {250, 3, 7}, .Transparent = 7},
           {.W = 1, .H = 1, .Fill = 3}});
    // A pixel uses entry 250 too, so the background must follow it to its new index 2.
    gif.ScreenBackgroundColorIndex(250);
    cProgress progress;
    EXPECT_EQ(ReduceGlobalPalette(gif, progress), 253);
    EXPECT_EQ(progress.Value(), 0);
    EXPECT_EQ(gif.GlobalPaletteEntries(), 3);
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(0), colors[3]);
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(1), colors[7]);
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(2), colors[250]);
    // Slots past the new count are cleared, not left holding old colours.
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(3), 0u);
    EXPECT_EQ(PixelsOf(gif, 1), (std::vector<uint8_t>{2, 0, 1}));
    EXPECT_EQ(PixelsOf(gif, 2), (std::vector<uint8_t>{0}));
    EXPECT_EQ(gif.FrameTransparentColorIndex(1), 1);
    EXPECT_EQ(gif.ScreenBackgroundColorIndex(), 2);
    for (int16_t f = 1; f <= 2; ++f) {
        EXPECT_EQ(gif.LocalPaletteEntries(f), 3);
        // Frames without a local palette carry a copy of the global one, which has to be refreshed
        // with it: all 256 entries of 4 bytes are compared, not just the 3 in use.
        EXPECT_EQ(std::memcmp(gif.lpLocalPalette(f), gif.lpGlobalPalette(), 1024), 0);
    }
}

// With no entry to remove the result is 0, and neither pixels nor background are renumbered.
TEST(ReduceGlobalPalette, FullyUsedPaletteStaysAsItIs) {
    cGIF gif;
    Build(gif, 4, 1, DistinctColors(4), {{.W = 4, .H = 1, .Pixels = {3, 2, 1, 0}}});
    gif.ScreenBackgroundColorIndex(3);
    cProgress progress;
    EXPECT_EQ(ReduceGlobalPalette(gif, progress), 0);
    EXPECT_EQ(PixelsOf(gif, 1), (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(gif.ScreenBackgroundColorIndex(), 3);
}

// The background alone does not keep an entry alive. Only 4 and 6 have pixels, so 8 - 2 = 6
// entries go, entry 5 among them, and the index falls back to 0.
TEST(ReduceGlobalPalette, UnusedBackgroundBecomesZero) {
    cGIF gif;
    Build(gif, 2, 1, DistinctColors(8), {{.W = 2, .H = 1, .Pixels = {4, 6}}});
    gif.ScreenBackgroundColorIndex(5);
    cProgress progress;
    EXPECT_EQ(ReduceGlobalPalette(gif, progress), 6);
    EXPECT_EQ(gif.ScreenBackgroundColorIndex(), 0);
}

TEST(ReduceGlobalPalette, DropsAPaletteThatNoFrameUses) {
    cGIF gif;
    Build(gif, 1, 1, DistinctColors(8), {{.W = 1, .H = 1, .LocalColors = DistinctColors(2)}});
    cProgress progress;
    // The result is 0 although the whole palette goes, so a caller cannot read 0 as "nothing
    // changed".
    EXPECT_EQ(ReduceGlobalPalette(gif, progress), 0);
    EXPECT_FALSE(gif.GlobalPaletteExists());
    EXPECT_EQ(gif.GlobalPaletteEntries(), 0);
    const uint8_t* p = gif.lpGlobalPalette();
    EXPECT_TRUE(std::all_of(p, p + 1024, [](uint8_t b) { return b == 0; }));
}

// Pixel value 6 has no entry in a palette of 4. The result is -1, since 0 already means that no
// entries were counted as removed, and the count and pixels stay as they were.
TEST(ReduceGlobalPalette, PixelBeyondThePaletteIsAnErrorThatChangesNothing) {
    cGIF gif;
    Build(gif, 2, 1, DistinctColors(4), {{.W = 2, .H = 1, .Pixels = {1, 6}}});
    cProgress progress;
    EXPECT_EQ(ReduceGlobalPalette(gif, progress), -1);
    EXPECT_EQ(progress.Value(), 0);
    EXPECT_EQ(gif.GlobalPaletteEntries(), 4);
    EXPECT_EQ(PixelsOf(gif, 1), (std::vector<uint8_t>{1, 6}));
}

// Only entries 0 and 15 of the 16 have pixels, so 14 go and 15 becomes 1. The transparent index
// has to move with its pixels, or the wrong ones would turn transparent.
TEST(ReduceLocalPalette, CutsAFramesOwnPalette) {
    cGIF gif;
    const auto local = DistinctColors(16, 100);
    Build(gif, 2, 1, DistinctColors(4),
          {{.W = 1, .H = 1},
           {.W = 2, .H = 1, .Pixels = {15, 0}, .Transparent = 15, .LocalColors = local}});
    EXPECT_EQ(ReduceLocalPalette(gif, 1), 0);  // no local palette
    EXPECT_EQ(ReduceLocalPalette(gif, 2), 14);
    EXPECT_EQ(gif.LocalPaletteEntries(2), 2);
    EXPECT_EQ(gif.LocalPaletteRGBEntry(2, 0), local[0]);
    EXPECT_EQ(gif.LocalPaletteRGBEntry(2, 1), local[15]);
    EXPECT_EQ(PixelsOf(gif, 2), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(gif.FrameTransparentColorIndex(2), 1);
    EXPECT_EQ(ReduceLocalPalette(gif, 3), -1);  // no such frame
}

// After frame optimization a frame may declare a transparent index that no
// pixel has any more. Renumbering that index to 0 would make the pixels of
// entry 0 transparent; the frame loses its transparency instead.
TEST(ReducePalettes, TransparentIndexWithoutPixelsIsDropped) {
    // Only entries 0 and 1 have pixels, so both passes remove 6 of 8 entries, the declared
    // transparent entry 6 included.
    const std::vector<uint8_t> pixels = {0, 1, 1, 0};
    cGIF global, local;
    Build(global, 4, 1, DistinctColors(8), {{.W = 4, .H = 1, .Pixels = pixels, .Transparent = 6}});
    Build(local, 4, 1, {}, {{.W = 4, .H = 1, .Pixels = pixels, .Transparent = 6, .LocalColors = DistinctColors(8)}});
    // The passes change the documents in place, so the playback to compare with is saved first.
    cGIF globalBefore, localBefore;
    ASSERT_TRUE(Reload(global, globalBefore));
    ASSERT_TRUE(Reload(local, localBefore));
    cProgress progress;
    EXPECT_EQ(ReduceGlobalPalette(global, progress), 6);
    EXPECT_EQ(ReduceLocalPalette(local, 1), 6);
    for (cGIF* gif : {&global, &local}) {
        EXPECT_FALSE(gif->FrameUseTransparentColor(1));
        EXPECT_EQ(gif->FrameTransparentColorIndex(1), 0);
    }
    cGIF globalAfter, localAfter;
    ASSERT_TRUE(Reload(global, globalAfter));
    ASSERT_TRUE(Reload(local, localAfter));
    EXPECT_EQ(PlayDifference(globalBefore, globalAfter), "");
    EXPECT_EQ(PlayDifference(localBefore, localAfter), "");
}

// Gives the number of frames moved onto the global palette, and checks on each call that the
// progress bar is handed back at 0.
int16_t Merge(cGIF& gif) {
    cProgress progress;
    const int16_t merged = MergeLocalPalettes(gif, progress);
    EXPECT_EQ(progress.Value(), 0);
    return merged;
}

TEST(MergeLocalPalettes, FirstLocalPaletteBecomesGlobalAndOthersAppend) {
    cGIF gif;
    // Entries 0 to 9 repeat colours 30 to 39 of the first palette; entries 10 to 29 are new to it.
    std::vector<uint32_t> second = DistinctColors(10, 30);  // 10 colours of the first
    const auto fresh = DistinctColors(20, 200);
    second.insert(second.end(), fresh.begin(), fresh.end());
    Build(gif, 2, 1, {},
          {{.W = 2, .H = 1, .Pixels = {39, 0}, .LocalColors = DistinctColors(40)},
           {.W = 2, .H = 1, .Pixels = {5, 29}, .LocalColors = second}});
    cGIF before;
    ASSERT_TRUE(Reload(gif, before));
    // The frame whose palette becomes the global one counts as merged too.
    EXPECT_EQ(Merge(gif), 2);
    ASSERT_TRUE(gif.GlobalPaletteExists());
    EXPECT_EQ(gif.GlobalPaletteEntries(), 60);
    EXPECT_EQ(PixelsOf(gif, 1), (std::vector<uint8_t>{39, 0}));
    // Local entry 5 is colour 35, already at global index 35. Local entry 29 is the last of the 20
    // new colours appended at 40 to 59, so it becomes 59.
    EXPECT_EQ(PixelsOf(gif, 2), (std::vector<uint8_t>{35, 59}));
    for (int16_t f = 1; f <= 2; ++f) {
        EXPECT_FALSE(gif.LocalPaletteUsed(f));
        EXPECT_EQ(gif.LocalPaletteEntries(f), 60);
    }
    cGIF after;
    ASSERT_TRUE(Reload(gif, after));
    EXPECT_EQ(PlayDifference(before, after), "");
}

// A palette is merged whole or not at all. Frame 2 lacks 7 colours and 250 + 7 exceeds 256, so it
// stays local; frame 3 lacks 6 and fills the palette exactly. A frame that does not fit must not
// keep a later one from merging.
TEST(MergeLocalPalettes, MergesOnlyWhereTheGlobalPaletteHasRoom) {
    cGIF gif;
    auto tooMany = DistinctColors(3, 0);     // in the global palette
    auto missing7 = DistinctColors(7, 300);  // not in it
    tooMany.insert(tooMany.end(), missing7.begin(), missing7.end());
    Build(gif, 1, 1, DistinctColors(250),
          {{.W = 1, .H = 1},
           {.W = 1, .H = 1, .Fill = 9, .LocalColors = tooMany},
           {.W = 1, .H = 1, .Fill = 5, .LocalColors = DistinctColors(6, 400)}});
    EXPECT_EQ(Merge(gif), 1);
    EXPECT_TRUE(gif.LocalPaletteUsed(2));
    EXPECT_FALSE(gif.LocalPaletteUsed(3));
    EXPECT_EQ(gif.GlobalPaletteEntries(), 256);
    EXPECT_EQ(gif.LocalPaletteEntries(1), 256);
    // Frame 3's colours were appended from index 250, so its pixel 5 becomes 255.
    EXPECT_EQ(PixelsOf(gif, 3), (std::vector<uint8_t>{255}));
}

// The same colour at two local entries, one of them transparent: they must
// not fall together on one global entry.
TEST(MergeLocalPalettes, DuplicateLocalColoursStayApart) {
    const uint32_t red = 0x0000FF;
    cGIF gif;
    Build(gif, 2, 1, {red, 0x00FF00},
          {{.W = 2, .H = 1, .Pixels = {0, 1}},
           {.W = 2, .H = 1, .Pixels = {0, 1}, .Transparent = 1, .LocalColors = {red, red}}});
    cGIF before;
    ASSERT_TRUE(Reload(gif, before));
    EXPECT_EQ(Merge(gif), 1);
    // Local entry 0 takes the existing red at 0; local entry 1 gets a second red, appended at 2.
    // Sharing entry 0 would make both pixels transparent, or neither.
    EXPECT_EQ(gif.GlobalPaletteEntries(), 3);
    EXPECT_EQ(PixelsOf(gif, 2), (std::vector<uint8_t>{0, 2}));
    EXPECT_EQ(gif.FrameTransparentColorIndex(2), 2);
    cGIF after;
    ASSERT_TRUE(Reload(gif, after));
    EXPECT_EQ(PlayDifference(before, after), "");
}

// Without local palettes there is nothing to merge. Unused global entries, here 0 and 1, stay, as
// removing them is the reduction's work.
TEST(MergeLocalPalettes, AllOnTheGlobalPaletteChangesNothing) {
    cGIF gif;
    Build(gif, 1, 1, DistinctColors(4), {{.W = 1, .H = 1, .Fill = 3}, {.W = 1, .H = 1, .Fill = 2}});
    EXPECT_EQ(Merge(gif), 0);
    EXPECT_EQ(gif.GlobalPaletteEntries(), 4);
    EXPECT_EQ(PixelsOf(gif, 1), (std::vector<uint8_t>{3}));
}

}  // namespace
}  // namespace zopra::test
