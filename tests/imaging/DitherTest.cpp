// Dithering to grey and colour palettes, with and without error diffusion;
// colour counting; the noise filter.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "ImagingTestUtil.h"
#include "cDIBFilter.h"
#include "cDither8bpp.h"
#include "cPal32.h"

namespace zopra::test {
namespace {

std::vector<uint8_t> IndexRow(const cDither8bpp& d, int32_t y) {
    std::vector<uint8_t> out;
    for (int32_t x = 0; x < d.PalIDWidth(); ++x) out.push_back(d.PalID(x, y));
    return out;
}

std::vector<uint8_t> Indexes(const cDither8bpp& d) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < d.PalIDHeight(); ++y) {
        const auto row = IndexRow(d, y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST(Dither, GreyIndexFollowsTheLuminanceWithoutDiffusion) {
    struct Case {
        int32_t levels;
        Rgb pixel;
        uint8_t index;
    };
    const Case cases[] = {
        {0, Grey(127), 0},         {0, Grey(128), 1},       {0, {255, 0, 0}, 0},  // L 76
        {0, {0, 255, 0}, 1},       {0, {0, 0, 255}, 0},                           // L 150, 29
        {1, Grey(8), 0},           {1, Grey(9), 1},         {1, Grey(255), 15},
        {1, {255, 0, 0}, 4},       {2, {255, 0, 0}, 76},    {2, {10, 20, 30}, 18},
        {2, Grey(200), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pixel) + " levels " + std::to_string(c.levels));
        cDIB32 img = MakeImage(1, 1, {c.pixel});
        img.DIBitsPtr()[3] = 0x5A;
        cPal32 pal;
        pal.CreateGreyscale(c.levels);
        cDither8bpp d;
        d.DitherToGreyPalette(img, pal, c.levels, false);
        EXPECT_EQ(d.PalID(0, 0), c.index);
        EXPECT_EQ(PixelAt(img, 0, 0), EntryAt(pal.PalettePtr(), c.index));
        EXPECT_EQ(img.DIBitsPtr()[3], 0x5A) << "the fourth byte is not the grey dithering's";
    }
}

TEST(Dither, ColourIndexIsTheNearestEntryToTheSixteenLevelGridPoint) {
    cPal32 greys, corners;
    greys.CreateGreyscale(2);
    corners.CreateHalfTone(0);
    struct Case {
        const cPal32* pal;
        Rgb pixel;
        uint8_t index;
    };
    const Case cases[] = {
        {&greys, Grey(8), 0},           // 8 / 17 rounds to level 0: grid point 0
        {&greys, Grey(9), 17},          // level 1: grid point 17
        {&greys, {9, 0, 0}, 6},         // grid point (17, 0, 0): nearest grey 6
        {&greys, Grey(255), 255},
        {&corners, {200, 10, 10}, 1},   // red corner
        {&corners, {10, 200, 200}, 6},  // green + blue
        {&corners, {130, 130, 130}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pixel));
        cDIB32 img = MakeImage(1, 1, {c.pixel});
        img.DIBitsPtr()[3] = 0x5A;
        cDither8bpp d;
        d.DitherToColorPalette(img, *c.pal, false);
        EXPECT_EQ(d.PalID(0, 0), c.index);
        EXPECT_EQ(PixelAt(img, 0, 0), EntryAt(c.pal->PalettePtr(), c.index));
        EXPECT_EQ(img.DIBitsPtr()[3], 0) << "the colour dithering writes all four bytes";
    }
}

// Worked examples: each is on a knife edge that a wrong share, a wrong
// rounding of a share or a share sent to the wrong pixel would tip over.
TEST(Dither, DiffusionSpreadsTruncatedSharesToTheNeighboursThatExist) {
    struct Case {
        const char* what;
        int32_t w, h;
        std::vector<uint8_t> greys;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        // (0,0) 100 -> 0: +43 right, +31 below, +6 below right. (1,0) 143 -> 1
        // (error -112): -49 right, -35 below, -7 below right, -21 below left.
        // (2,0) 51 -> 0: +15 below, +9 below left. (0,1) 110 -> 0: +48 right.
        // (1,1) 100 + 6 - 35 + 9 + 48 = 128 -> 1.
        {"two full rows", 3, 2, {100, 100, 100, 100, 100, 100}, {0, 1, 0, 0, 1, 0}},
        // 248 -> 1, error -7: -7 * 7 / 16 truncates to -3 (not -4): 131 - 3 = 128.
        {"negative shares truncate toward zero", 2, 1, {248, 131}, {1, 1}},
        // One pixel wide: only the pixel below gets a share: 60 + 31 = 91.
        {"one pixel wide", 1, 2, {100, 60}, {0, 0}},
        // The last row and the last pixel pass nothing on (nor outside).
        {"one row", 3, 1, {200, 200, 200}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rgb> pixels;
        for (uint8_t v : c.greys) pixels.push_back(Grey(v));
        cDIB32 img = MakeImage(c.w, c.h, pixels);
        cPal32 pal;
        pal.CreateGreyscale(0);
        cDither8bpp d;
        d.DitherToGreyPalette(img, pal, 0, true);
        EXPECT_EQ(Indexes(d), c.want);
    }
}

TEST(Dither, ErrorsOfTotalSizeThreeOrLessAreDropped) {
    // The first pixel maps to black; its error, when spread, lifts the red of
    // (8, 0, 0) to 9 and so its grid point from 0 to 17 (nearest grey 6).
    cPal32 greys;
    greys.CreateGreyscale(2);
    struct Case {
        Rgb first;
        uint8_t neighbour;
    };
    const Case cases[] = {
        {{3, 0, 0}, 0},  // |3| + 0 + 0 = 3: dropped
        {{3, 1, 0}, 6},  // 4: spread, red + 3 * 7 / 16 = 1
        {{3, 0, 1}, 6},
        {{1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.first));
        cDIB32 img = MakeImage(2, 1, {c.first, {8, 0, 0}});
        cDither8bpp d;
        d.DitherToColorPalette(img, greys, true);
        EXPECT_EQ(d.PalID(0, 0), 0);
        EXPECT_EQ(d.PalID(1, 0), c.neighbour);
    }
}

TEST(Dither, IndexMapLayoutAndBounds) {
    cPal32 pal;
    pal.CreateHalfTone(4);
    cDIB32 img = MakeImage(5, 2, std::vector<Rgb>(10, Rgb{255, 255, 255}));
    cDither8bpp d;
    d.DitherToColorPalette(img, pal, false);
    ASSERT_EQ(d.PalIDBytesPerScanLine(), 8);
    const uint8_t* map = d.PalIDPtr();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(map[y * 8 + x], x < 5 ? 215 : 0) << x << "," << y;
    for (auto [x, y] : {std::pair{5, 0}, {-1, 0}, {0, 2}, {0, -1}}) EXPECT_THROW(d.PalID(x, y), std::out_of_range);

    // An empty image leaves the last map alone.
    cDIB32 empty;
    d.DitherToGreyPalette(empty, pal, 0, true);
    d.DitherToColorPalette(empty, pal, true);
    EXPECT_EQ(d.PalIDWidth(), 5);
    EXPECT_EQ(d.PalID(4, 1), 215);
}

TEST(Dither, CountColorsCountsDistinctColoursUpToItsBound) {
    cDither8bpp d;
    cDIB32 fourthByte = MakeImage(3, 1, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
    fourthByte.DIBitsPtr()[3] = 7;
    fourthByte.DIBitsPtr()[7] = 9;
    EXPECT_EQ(d.CountColors(fourthByte), 1);
    EXPECT_EQ(d.CountColors(MakeImage(6, 1, {{1, 2, 3}, {1, 2, 3}, {1, 3, 3}, {3, 2, 1}, {1, 2, 4}, {0, 0, 0}})), 5);
    EXPECT_EQ(d.CountColors(cDIB32{}), 0);

    // Every pixel a new red and blue pair: counting stops at the 32,768th.
    struct Case {
        int32_t rows;
        int32_t want;
    };
    for (const Case c : {Case{127, 127 * 256}, Case{256, 32767}}) {
        std::vector<Rgb> pixels;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < 256; ++x) pixels.push_back({uint8_t(y), 5, uint8_t(x)});
        EXPECT_EQ(d.CountColors(MakeImage(256, c.rows, pixels)), c.want) << c.rows;
    }
}

TEST(Noise, SameRandomChangeOnAllChannelsClampedAndRepeatable) {
    const int n = 100;
    cDIB32 img = MakeImage(n, n, std::vector<Rgb>(size_t(n * n), Rgb{100, 50, 200}));
    cDIBFilter filter(1);
    filter.Noise(img, 1, 1);
    int counts[3] = {};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Rgb p = PixelAt(img, x, y);
            const int e = p.r - 100;
            ASSERT_TRUE(e >= -1 && e <= 1) << e;
            ASSERT_EQ(p, (Rgb{uint8_t(100 + e), uint8_t(50 + e), uint8_t(200 + e)}));
            ++counts[e + 1];
        }
    // -1 and +1 about a quarter each, 0 about half.
    EXPECT_NEAR(counts[0] / double(n * n), 0.25, 0.03);
    EXPECT_NEAR(counts[2] / double(n * n), 0.25, 0.03);

    cDIB32 again = MakeImage(n, n, std::vector<Rgb>(size_t(n * n), Rgb{100, 50, 200}));
    cDIBFilter(1).Noise(again, 1, 1);
    EXPECT_EQ(std::memcmp(again.DIBitsPtr(), img.DIBitsPtr(), size_t(img.Size())), 0);

    // Clamped at both ends, never wrapped.
    for (int i = 0; i < 50; ++i) {
        cDIB32 ends = MakeImage(2, 1, {Grey(0), Grey(255)});
        filter.Noise(ends, 25, 1);
        ASSERT_LE(PixelAt(ends, 0, 0).r, 25);
        ASSERT_GE(PixelAt(ends, 1, 0).r, 230);
    }

    // xyStep 2 touches every other pixel of every other row; level 0 nothing.
    cDIB32 stepped = MakeImage(4, 4, std::vector<Rgb>(16, Grey(100)));
    filter.Noise(stepped, 0, 1);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(PixelAt(stepped, i % 4, i / 4), Grey(100));
    filter.Noise(stepped, 25, 2);
    for (int i = 0; i < 16; ++i)
        if (i % 2 == 1 || (i / 4) % 2 == 1) {
            EXPECT_EQ(PixelAt(stepped, i % 4, i / 4), Grey(100)) << i;
        }
}

}  // namespace
}  // namespace zopra::test
