// The reduction of true-colour frames to the 216-colour halftone palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ImagingTestUtil.h"
#include "mDither8bpp.h"

namespace zopra::test {
namespace {

// These tests reduce small 32-bit frames to 8-bit halftone indices and read back the indices, the
// colour table and the palette. Frame32 builds each source frame from a colour list; its pixels
// take four bytes, so rows have no padding and pixel i starts at byte 4 * i. The list must not
// exceed w * h. The later tests cover a palette that is kept, refused sources and the column limit
// of PixelIndexAt.
cDib Frame32(int32_t w, int32_t h, const std::vector<Rgb>& pixels) {
    cDib dib;
    EXPECT_TRUE(dib.Create(w, h, 32));
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint8_t* p = dib.lpBits() + 4 * i;
        p[0] = pixels[i].b;
        p[1] = pixels[i].g;
        p[2] = pixels[i].r;
        p[3] = 0xEE;  // ignored
    }
    return dib;
}

TEST(HalftoneReduction, EachChannelRoundsToTheNearestOfSixLevels) {
    struct Case {
        Rgb pixel;
        uint8_t index;
    };
    // The index is r + 6 * g + 36 * b with each channel divided by 51 and rounded. For {25, 26,
    // 128} the levels are 0, 1 and 3, giving 0 + 6 + 108 = 114. The other pairs sit on both sides
    // of a midpoint, such as 76 and 77 around 76.5.
    const Case cases[] = {
        {{0, 0, 0}, 0},       {{255, 255, 255}, 215}, {{255, 0, 0}, 5},     {{0, 0, 255}, 180},
        {{25, 26, 128}, 114}, {{25, 0, 0}, 0},        {{26, 0, 0}, 1},      {{229, 0, 0}, 4},
        {{230, 0, 0}, 5},     {{0, 76, 0}, 6},        {{0, 77, 0}, 12},     {{0, 0, 127}, 72},
        {{0, 0, 128}, 108},   {{0, 0, 178}, 108},     {{0, 0, 179}, 144},
    };
    std::vector<Rgb> pixels;
    for (const Case& c : cases) pixels.push_back(c.pixel);
    const cDib src = Frame32(int32_t(pixels.size()), 1, pixels);
    cDib dst;
    cPal8bpp pal;
    ConvertTo8bpp(src, dst, pal, false);
    ASSERT_EQ(dst.BPP(), 8);
    for (size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(cases[i].pixel));
        EXPECT_EQ(dst.Row(0)[i], cases[i].index);
        // The entry chosen is the nearest of the cube on every channel.
        const Rgb e = EntryAt(dst.ColorTable().data(), cases[i].index);
        // Levels lie 51 apart, so a distance of 26 would mean that a neighbouring level is nearer.
        EXPECT_LE(std::abs(e.r - cases[i].pixel.r), 25);
        EXPECT_LE(std::abs(e.g - cases[i].pixel.g), 25);
        EXPECT_LE(std::abs(e.b - cases[i].pixel.b), 25);
    }
    EXPECT_EQ(pal.Entries(), 216);
    for (int i = 0; i < 216; ++i)
        ASSERT_EQ(EntryAt(pal.lpPalette(), i), (Rgb{uint8_t(51 * (i % 6)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i / 36))}));
}

TEST(HalftoneReduction, KeptPaletteIsUsedUnchangedAndTheTargetTakesTheSourceSize) {
    cPal8bpp pal;
    pal.CreateGreyscale(1);  // not a halftone palette: kept as it is
    std::vector<uint8_t> before(pal.lpPalette(), pal.lpPalette() + 1024);
    cDib dst;
    ASSERT_TRUE(dst.Create(50, 60, 8));
    const cDib src = Frame32(3, 2, std::vector<Rgb>(6, Rgb{255, 255, 255}));
    ConvertTo8bpp(src, dst, pal, true);
    EXPECT_EQ(dst.Width(), 3);
    EXPECT_EQ(dst.Height(), 2);
    EXPECT_EQ(pal.Entries(), 16);
    EXPECT_EQ(std::memcmp(pal.lpPalette(), before.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(dst.ColorTable().data(), before.data(), 1024), 0);
    // White gives 5 + 30 + 180 = 215 although the kept palette counts only 16 entries: the index
    // comes from the cube formula, not from a search of the palette.
    EXPECT_EQ(dst.Row(1)[2], 215);
    EXPECT_EQ(dst.Row(1)[3], 0) << "row padding stays 0";
}

TEST(HalftoneReduction, BadSourcesAndPositionsThrow) {
    cPal8bpp pal;
    cDib dst, empty, eight;
    ASSERT_TRUE(eight.Create(4, 4, 8));
    EXPECT_THROW(ConvertTo8bpp(empty, dst, pal, false), std::invalid_argument);
    EXPECT_THROW(ConvertTo8bpp(eight, dst, pal, false), std::invalid_argument);
    cDib same = Frame32(2, 2, std::vector<Rgb>(4));
    EXPECT_THROW(ConvertTo8bpp(same, same, pal, false), std::invalid_argument);
    EXPECT_EQ(pal.lpPalette(), nullptr) << "a refused call leaves the palette alone";

    // Columns reach to the row stride (padding included), rows to the height.
    cDib dib;
    // A row of 3 pixels is padded to 4 bytes, so column 3 can be read and column 4 is the first
    // refused.
    ASSERT_TRUE(dib.Create(3, 2, 8));
    dib.Row(1)[3] = 42;
    EXPECT_EQ(PixelIndexAt(dib, 3, 1), 42);
    for (auto [x, y] : {std::pair{4, 0}, {-1, 0}, {0, 2}, {0, -1}})
        EXPECT_THROW(PixelIndexAt(dib, x, y), std::out_of_range) << x << "," << y;
    EXPECT_THROW(PixelIndexAt(empty, 0, 0), std::out_of_range);
}

}  // namespace
}  // namespace zopra::test
