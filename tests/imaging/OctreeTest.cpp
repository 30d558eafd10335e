// The octree palette: cells, weights, merging, entry order and rounding.
#include <gtest/gtest.h>

#include <random>

#include "ImagingTestUtil.h"
#include "cPal32.h"

namespace zopra::test {
namespace {

std::vector<Rgb> Entries(const cPal32& pal) {
    std::vector<Rgb> out;
    for (int32_t i = 0; i < pal.MaxCount(); ++i) out.push_back(EntryAt(pal.PalettePtr(), i));
    return out;
}

// A one-row image of the given colours.
std::vector<Rgb> Octree(const std::vector<Rgb>& colors, int32_t nColors, int32_t nLevels = 8,
                        float rw = 1, float gw = 1, float bw = 1) {
    const cDIB32 img = MakeImage(int32_t(colors.size()), 1, colors);
    cPal32 pal;
    pal.CreateOptimal(img, nColors, nLevels, rw, gw, bw);
    return Entries(pal);
}

std::vector<Rgb> Reds(int from, int to) {
    std::vector<Rgb> out;
    for (int v = from; v <= to; ++v) out.push_back({uint8_t(v), 0, 0});
    return out;
}

TEST(Octree, SmallCasesGiveTheirExactPalettes) {
    struct Case {
        const char* what;
        std::vector<Rgb> pixels;
        int32_t nColors, nLevels;
        float rw, gw, bw;
        std::vector<Rgb> want;
    };
    std::vector<Rgb> allReds = Reds(0, 255);
    std::vector<Rgb> redsBut1 = Reds(2, 255);
    redsBut1.insert(redsBut1.begin(), Rgb{0, 0, 0});
    const std::vector<Rgb> mix = {{10, 20, 30}, {200, 100, 50}, {10, 20, 30}, {0, 255, 0}, {255, 255, 255}};
    const Case cases[] = {
        {"one colour", std::vector<Rgb>(7, Rgb{12, 200, 77}), 8, 8, 1, 1, 1, {{12, 200, 77}}},
        {"few colours come back exactly, in order of first appearance", mix, 8, 8, 1, 1, 1,
         {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}}},
        // With 8 levels only 0 and 1 share a cell: 255 entries, 0 and 1 averaging to 0.
        {"eight levels split every channel into 255 cells", allReds, 256, 8, 1, 1, 1, redsBut1},
        {"halves to even: 1 and 2 give 2", {{1, 0, 0}, {2, 0, 0}}, 8, 1, 1, 1, 1, {{2, 0, 0}}},
        {"halves to even: 2 and 3 give 2", {{2, 0, 0}, {3, 0, 0}}, 8, 1, 1, 1, 1, {{2, 0, 0}}},
        {"a red weight of 0 never splits red", {{0, 9, 9}, {100, 9, 9}, {255, 9, 9}, {201, 9, 9}}, 8, 8, 0, 1, 1,
         {{139, 9, 9}}},
        {"a green weight of 0 never splits green", {{9, 0, 0}, {9, 255, 0}}, 8, 8, 1, 0, 1, {{9, 128, 0}}},
        {"a weight of 0.5 halves the cells", {{0, 0, 0}, {200, 0, 0}, {255, 0, 0}}, 8, 1, 0.5f, 1, 1,
         {{152, 0, 0}}},
        // Two levels and at most two colours: (0,0,0) and (100,0,0) share the
        // lower red cell and merge into node 2 (50,0,0), (200,0,0) merges into
        // node 5; blue then reuses the released node numbers 4 and 3, and the
        // palette follows the node numbers, not the order of appearance.
        {"merged nodes and reused node numbers", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {0, 0, 255}}, 2, 2, 1, 1, 1,
         {{50, 0, 0}, {0, 0, 255}, {200, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Octree(c.pixels, c.nColors, c.nLevels, c.rw, c.gw, c.bw), c.want);
    }
}

TEST(Octree, SixLevelsGiveSixtyFourCellsAChannel) {
    // The cells 0-4, 5-8, 9-12, ... with the means 2, 6.5 -> 6, 10.5 -> 10.
    const std::vector<Rgb> got = Octree(Reds(0, 255), 256, 6);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[0], (Rgb{2, 0, 0}));
    EXPECT_EQ(got[1], (Rgb{6, 0, 0}));
    EXPECT_EQ(got[2], (Rgb{10, 0, 0}));
    EXPECT_EQ(got[63], (Rgb{254, 0, 0}));  // 253..255: a value equal to a midpoint goes below
}

TEST(Octree, NeverMoreEntriesThanAllowed) {
    std::mt19937 rng(7);
    std::vector<Rgb> noise;
    for (int i = 0; i < 100 * 100; ++i) noise.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    const cDIB32 img = MakeImage(100, 100, noise);
    for (int32_t n : {8, 9, 16, 100, 255, 256}) {
        cPal32 pal;
        pal.CreateOptimal(img, n, 8, 1, 1, 1);
        EXPECT_LE(pal.MaxCount(), n);
    }
    // Below 8 the root's eight cells still stay apart.
    cPal32 pal;
    pal.CreateOptimal(img, 2, 8, 1, 1, 1);
    EXPECT_EQ(pal.MaxCount(), 8);
    // Asking for more than a table holds gives no more than a full table.
    pal.CreateOptimal(img, 5000, 8, 1, 1, 1);
    EXPECT_LE(pal.MaxCount(), 256);
}

TEST(Octree, EmptyImageGivesAnEmptyPalette) {
    cDIB32 empty;
    cPal32 pal;
    pal.CreateGreyscale(1);
    pal.CreateOptimal(empty, 256, 8, 1, 1, 1);
    EXPECT_EQ(pal.MaxCount(), 0);
    EXPECT_EQ(pal.Count(), 256);
}

}  // namespace
}  // namespace zopra::test
