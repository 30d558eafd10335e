// The fixed palettes, the two palette classes and the nearest-entry search.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <tuple>

#include "ImagingTestUtil.h"
#include "cPal32.h"
#include "cPal8bpp.h"

namespace zopra::test {
namespace {

// The palettes are compared entry by entry with values worked out in the tests, and NearestIndex
// with a plain scan. Two numbers recur: Count is the size of the table, 256 once it exists, while
// MaxCount is how many entries are in use. The Create members fill the table and set MaxCount;
// InitializePalette gives a black table with none in use, and Clear drops the table. cPal8bpp must
// produce the same bytes as cPal32 but has a count that can be set directly.
TEST(Palette, GreyRampsAndHalftoneCubesHaveTheirSizesLevelsAndOrder) {
    struct Case {
        bool halftone;
        int32_t code;
        int32_t entries;
        std::vector<int> levels;  // channel values; for greys the ramp
    };
    const Case cases[] = {
        {false, 0, 2, {0, 255}},
        {false, 1, 16, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {false, 2, 256, {}},
        {true, 0, 8, {0, 255}},
        {true, 1, 27, {0, 128, 255}},
        {true, 2, 64, {0, 85, 170, 255}},
        {true, 3, 125, {0, 64, 128, 192, 255}},
        {true, 4, 216, {0, 51, 102, 153, 204, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.halftone ? "halftone " : "grey ") + std::to_string(c.code));
        cPal32 pal;
        if (c.halftone) pal.CreateHalfTone(c.code);
        else pal.CreateGreyscale(c.code);
        ASSERT_EQ(pal.MaxCount(), c.entries);
        EXPECT_EQ(pal.Count(), 256);
        const uint8_t* t = pal.PalettePtr();
        for (int32_t i = 0; i < c.entries; ++i) {
            Rgb want;
            if (!c.halftone) {
                // The 256-entry ramp has no level list because its value equals its index.
                const int v = c.levels.empty() ? i : c.levels[size_t(i)];
                want = Grey(uint8_t(v));
            } else {
                // Red varies fastest, then green, then blue.
                const size_t n = c.levels.size();
                // The index is read as a number in base n. With three levels, entry 14 has the
                // digits 14 % 3 = 2, 14 / 3 % 3 = 1 and 14 / 9 = 1, so it is (255, 128, 128).
                want = {uint8_t(c.levels[size_t(i) % n]), uint8_t(c.levels[size_t(i) / n % n]),
                        uint8_t(c.levels[size_t(i) / n / n])};
            }
            ASSERT_EQ(EntryAt(t, i), want) << "entry " << i;
            EXPECT_EQ(t[4 * i + 3], 0);
        }
        for (int32_t i = c.entries; i < 256; ++i) ASSERT_EQ(EntryAt(t, i), Rgb{}) << "unused entry " << i;
    }
}

TEST(Palette, WebSafeLayout) {
    cPal32 pal;
    pal.CreateWebSafe();
    ASSERT_EQ(pal.MaxCount(), 256);
    const uint8_t* t = pal.PalettePtr();
    const Rgb dark[8] = {{0, 0, 0},   {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                         {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
    const Rgb bright[8] = {{128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                           {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(EntryAt(t, i), dark[i]) << i;
        EXPECT_EQ(EntryAt(t, 248 + i), bright[i]) << 248 + i;
    }
    // The cube starts at its second colour because black is already entry 0, and it ends one short
    // of white, which is entry 255.
    EXPECT_EQ(EntryAt(t, 8), (Rgb{51, 0, 0}));
    EXPECT_EQ(EntryAt(t, 215), (Rgb{204, 255, 255}));
    EXPECT_EQ(EntryAt(t, 216), (Rgb{0, 0, 0}));
    // The grey ramp climbs in steps of 8, from 8 at entry 217 to 248 at entry 247.
    for (int i = 217; i <= 247; ++i) EXPECT_EQ(EntryAt(t, i), Grey(uint8_t((i - 216) * 8))) << i;

    // Entries 8..215 hold the cube colours the standard blocks lack, once
    // each, in cube order (blue slowest, red fastest); with entries 0 and
    // 248..255 the whole cube is there.
    std::set<std::tuple<int, int, int>> cube;
    int previousKey = -1;
    for (int i = 8; i <= 215; ++i) {
        const Rgb c = EntryAt(t, i);
        ASSERT_TRUE(c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0) << i;
        const int key = c.r / 51 + 6 * (c.g / 51) + 36 * (c.b / 51);
        // A strictly rising key proves both the order and that no colour repeats. Starting from -1
        // lets even key 0 pass.
        EXPECT_GT(key, previousKey) << i;
        previousKey = key;
        cube.insert({c.r, c.g, c.b});
    }
    // Entry 248 is left out because its 128 is not a multiple of 51. The 208 colours from the loop
    // and these 8 make 216, and as a set drops duplicates, the full size shows that none coincide.
    for (int i : {0, 249, 250, 251, 252, 253, 254, 255}) cube.insert({EntryAt(t, i).r, EntryAt(t, i).g, EntryAt(t, i).b});
    EXPECT_EQ(cube.size(), 216u);
}

TEST(Palette, TableLifecycleAndChannelAccess) {
    cPal32 pal;
    EXPECT_EQ(pal.Count(), 0);
    EXPECT_EQ(pal.PalettePtr(), nullptr);
    EXPECT_EQ(pal.rgbR(3), 0);
    pal.rgbR(3, 9);  // no table: ignored, no crash

    uint8_t* t = pal.InitializePalette();
    EXPECT_EQ(pal.Count(), 256);
    EXPECT_EQ(pal.MaxCount(), 0);
    // Entry 255 can be written while MaxCount is 0: the setters need a table, not an entry in use.
    // Reading through t shows that they write to the table InitializePalette returned.
    pal.rgbR(255, 10);
    pal.rgbG(255, 20);
    pal.rgbB(255, 30);
    EXPECT_EQ(EntryAt(t, 255), (Rgb{10, 20, 30}));
    EXPECT_EQ(pal.rgbG(255), 20);

    pal.CreateHalfTone(0);
    EXPECT_EQ(pal.MaxCount(), 8);
    EXPECT_EQ(EntryAt(pal.PalettePtr(), 255), Rgb{}) << "a new palette starts all black";
    pal.Clear();
    EXPECT_EQ(pal.Count(), 0);
    EXPECT_EQ(pal.MaxCount(), 0);
    EXPECT_EQ(pal.PalettePtr(), nullptr);
}

TEST(Palette, Pal8bppMatchesPal32AndKeepsItsOwnEntryCount) {
    for (int code = 0; code <= 4; ++code) {
        cPal32 p32;
        cPal8bpp p8;
        p32.CreateHalfTone(code);
        p8.CreateHalfTone(code);
        EXPECT_EQ(p8.Entries(), p32.MaxCount());
        // The 1024 bytes are 256 entries of 4, so the unused entries and the fourth byte of each
        // must match as well.
        EXPECT_EQ(std::memcmp(p8.lpPalette(), p32.PalettePtr(), 1024), 0) << code;
    }
    cPal8bpp p8;
    p8.CreateWebSafe();
    EXPECT_EQ(p8.Entries(), 256);
    // The table held white at entry 255 before this call, so the black found there afterwards
    // shows that Initialize clears old colours as well as setting the count.
    p8.Initialize(12);
    EXPECT_EQ(p8.Entries(), 12);
    EXPECT_EQ(EntryAt(p8.lpPalette(), 255), Rgb{});
    p8.Entries(7);
    EXPECT_EQ(p8.Entries(), 7);
    p8.Destroy();
    EXPECT_EQ(p8.Entries(), 0);
    EXPECT_EQ(p8.lpPalette(), nullptr);
}

// The nearest-entry search against a plain scan of the same entries.
TEST(Palette, NearestIndexIsTheLowestOfTheNearestAmongTheEntriesInUse) {
    // MaxCount comes only from the Create members: make one of these sizes,
    // then write random entries over the table.
    struct Size {
        bool halftone;
        int32_t code, count;
    };
    const Size sizes[] = {{false, 0, 2}, {true, 0, 8}, {false, 1, 16}, {true, 1, 27},
                          {true, 2, 64}, {true, 3, 125}, {true, 4, 216}, {false, 2, 256}};
    std::mt19937 rng(42);
    // The 48 rounds use each of the 8 sizes six times. As 3 and 8 share no factor, every size also
    // gets two of the rounds with few distinct values.
    for (int round = 0; round < 48; ++round) {
        const Size& size = sizes[round % 8];
        cPal32 pal;
        if (size.halftone) pal.CreateHalfTone(size.code);
        else pal.CreateGreyscale(size.code);
        ASSERT_EQ(pal.MaxCount(), size.count);
        uint8_t* t = pal.PalettePtr();
        // Few distinct values in some rounds, so that equal distances and
        // duplicate entries are common.
        const int spread = round % 3 == 0 ? 4 : 256;
        // With a spread of 4 the values are 0, 64, 128 and 192; with 256 the factor is 1. Entries
        // beyond the count are filled too, so a search that ran past it could return a nearer
        // colour that is not in use.
        for (int i = 0; i < 1024; ++i)
            if (i % 4 != 3) t[i] = uint8_t(int(rng() % unsigned(spread)) * (256 / spread));
        for (int q = 0; q < 200; ++q) {
            const int r = int(rng() % 256), g = int(rng() % 256), b = int(rng() % 256);
            int best = 0;
            long bestD = std::numeric_limits<long>::max();
            for (int i = 0; i < size.count; ++i) {
                const Rgb e = EntryAt(t, i);
                const long d = long(e.r - r) * (e.r - r) + long(e.g - g) * (e.g - g) + long(e.b - b) * (e.b - b);
                // The strict comparison keeps the first of several equal distances, which makes
                // the lowest index the expected answer for ties and duplicates.
                if (d < bestD) bestD = d, best = i;
            }
            ASSERT_EQ(pal.NearestIndex(uint8_t(r), uint8_t(g), uint8_t(b)), best)
                << "round " << round << " query " << r << "," << g << "," << b;
        }
    }
    cPal32 empty;
    // Index 0 is the answer both without a table and with a table that has no entries in use, so
    // callers cannot tell it from a real match.
    EXPECT_EQ(empty.NearestIndex(1, 2, 3), 0);
    empty.InitializePalette();
    EXPECT_EQ(empty.NearestIndex(1, 2, 3), 0);
}

}  // namespace
}  // namespace zopra::test
