// cDib: layout, colour tables, blits, stretching, fills and resizing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "GifTestUtil.h"
#include "cDib.h"

namespace zopra {
namespace {

// Colour table bytes (blue, green, red, 0) for colour values given as
// red + green * 256 + blue * 65536, the form PixelColor returns.
std::vector<uint8_t> Table(std::initializer_list<uint32_t> colors) {
    // Puts the high byte of each value first, so a literal reads in stored order: 0x112233 becomes
    // the bytes 11 22 33 00, which is blue 0x11, green 0x22, red 0x33.
    std::vector<uint8_t> t;
    for (const uint32_t c : colors) t.insert(t.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0});
    return t;
}

// Forwards to PixelColor, so it works for 24-bit bitmaps as well as 32-bit ones; the stretch tests
// call it on both.
uint32_t Pixel32(const cDib& d, int x, int y) { return d.PixelColor(x, y); }

TEST(Dib, LayoutOfEveryDepth) {
    struct Case {
        // The expected stride is the row length in bytes rounded up to a multiple of 4: 33 pixels
        // of 1 bit need 5 bytes and take 8, and 5 pixels of 24 bits need 15 and take 16.
        int32_t w, h, bpp, stride;
    } cases[] = {
        {3, 2, 8, 4},   {4, 1, 8, 4},   {5, 3, 8, 8},   {1, 1, 1, 4},  {32, 2, 1, 4}, {33, 2, 1, 8},
        {1, 1, 4, 4},   {8, 1, 4, 4},   {9, 1, 4, 8},   {1, 2, 24, 4}, {4, 1, 24, 12}, {5, 1, 24, 16},
        {1, 1, 32, 4},  {7, 3, 32, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        cDib d;
        ASSERT_TRUE(d.Create(c.w, c.h, c.bpp));
        EXPECT_TRUE(d.hDib());
        EXPECT_EQ(d.Width(), c.w);
        EXPECT_EQ(d.Height(), c.h);
        EXPECT_EQ(d.BPP(), c.bpp);
        EXPECT_EQ(d.BytesPerScanLine(), c.stride);
        EXPECT_EQ(d.Size(), c.stride * c.h);
        // Size includes the padding at the end of each row, so this checks that Create clears the
        // padding as well as the pixels.
        for (int32_t i = 0; i < d.Size(); ++i) ASSERT_EQ(d.lpBits()[i], 0) << i;
        // The single 9 is a marker. GetPalette has to replace it for indexed depths, not append to
        // it, and has to leave it alone for depths without a table.
        std::vector<uint8_t> pal{9};
        d.GetPalette(pal);
        if (c.bpp <= 8) {
            // The table is returned at full length, 4 bytes per entry: 8 bytes for 1 bit, 64 for 4
            // bits and 1024 for 8 bits.
            EXPECT_EQ(pal, std::vector<uint8_t>(size_t(4) << c.bpp, 0));
        } else {
            EXPECT_EQ(pal, std::vector<uint8_t>{9});  // no table: left as it was
        }
    }
}

TEST(Dib, FailedCreateLeavesItEmpty) {
    struct Case {
        // Covers zero and negative sides, the depths 2, 16 and 0, and a size whose byte count
        // (70000 * 70000 * 4 = 19,600,000,000) does not fit the 32-bit Size.
        int32_t w, h, bpp;
    } cases[] = {{0, 5, 8}, {5, 0, 8}, {-1, 5, 8}, {5, -3, 32}, {5, 5, 2}, {5, 5, 16}, {5, 5, 0},
                 {70000, 70000, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        cDib d;
        // Starts from a working bitmap, so the checks below show that a failed Create also drops
        // what was there before, rather than merely failing to build something new.
        ASSERT_TRUE(d.Create(4, 4, 8));
        EXPECT_FALSE(d.Create(c.w, c.h, c.bpp));
        EXPECT_FALSE(d.hDib());
        EXPECT_EQ(d.lpBits(), nullptr);
        EXPECT_EQ(d.Width(), 0);
        EXPECT_EQ(d.Height(), 0);
        EXPECT_EQ(d.BPP(), 0);
        EXPECT_EQ(d.BytesPerScanLine(), 0);
        EXPECT_EQ(d.Size(), 0);
        // Operations on the empty bitmap do nothing.
        cDib t;
        // A valid bitmap on the other side of both calls, so a result of 0 can come only from d
        // being empty.
        ASSERT_TRUE(t.Create(2, 2, 32));
        EXPECT_EQ(d.Stretch(t, 0, 0, 2, 2), 0);
        EXPECT_EQ(d.LoadBlt(t), 0);
        d.Cls(0xFFFFFF);
        d.SetPalette(Table({0xFFFFFF}));
        // Resize scales what exists; on an empty bitmap it must not act as a Create.
        d.Resize(3, 3, true);
        EXPECT_FALSE(d.hDib());
        int32_t a = 7, b = 7, w = 7, h = 7;
        d.GetBestFitInfo(10, 10, a, b, w, h);
        // Four outputs of 7 add up to 28, which shows that GetBestFitInfo left them untouched.
        EXPECT_EQ(a + b + w + h, 28);
    }
}

TEST(Dib, CloneToCopiesPixelsAndTableIndependently) {
    cDib src;
    ASSERT_TRUE(src.Create(5, 3, 4));
    src.SetPalette(Table({0x000000, 0x0000FF, 0x00FF00, 0xFF0000}));
    // Size is 12 here (3 rows of 4 bytes). Multiplying by the odd number 37 gives each byte a
    // different value, so a row copied to the wrong place would show up in the memcmp below,
    // padding included.
    for (int32_t i = 0; i < src.Size(); ++i) src.lpBits()[i] = uint8_t(i * 37 + 1);
    cDib dst;
    // The target starts with another size and depth, so CloneTo has to replace its layout and not
    // just copy bytes into it.
    ASSERT_TRUE(dst.Create(1, 1, 32));
    src.CloneTo(dst);
    ASSERT_TRUE(dst.hDib());
    EXPECT_EQ(dst.Width(), 5);
    EXPECT_EQ(dst.Height(), 3);
    EXPECT_EQ(dst.BPP(), 4);
    EXPECT_EQ(dst.ColorTable(), src.ColorTable());
    ASSERT_EQ(dst.Size(), src.Size());
    EXPECT_EQ(0, std::memcmp(dst.lpBits(), src.lpBits(), size_t(src.Size())));
    // Byte 0 of the source is 1, so it can become 0xEE only if the two bitmaps share memory.
    dst.lpBits()[0] = 0xEE;
    EXPECT_NE(src.lpBits()[0], 0xEE);

    // Cloning an empty bitmap empties the target; it does not leave the earlier 5 x 3 copy in
    // place.
    cDib empty;
    empty.CloneTo(dst);
    EXPECT_FALSE(dst.hDib());
}

TEST(Dib, PaletteSizes) {
    cDib d8;
    ASSERT_TRUE(d8.Create(2, 2, 8));
    d8.Row(0)[0] = 7;
    // 8 bytes set entries 0 and 1 only; a partial entry is ignored.
    d8.SetPalette(Table({0x112233, 0x445566, 0x778899}));
    d8.SetPalette(std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 9, 9});
    std::vector<uint8_t> pal;
    d8.GetPalette(pal);
    ASSERT_EQ(pal.size(), 1024u);
    // Entry 2 still holds 77 88 99 from the first call: a shorter table overwrites the leading
    // entries and leaves the later ones alone.
    EXPECT_EQ((std::vector<uint8_t>(pal.begin(), pal.begin() + 12)),
              (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 0x77, 0x88, 0x99, 0}));
    EXPECT_EQ(d8.Row(0)[0], 7);  // the table never changes pixels

    cDib d1;
    ASSERT_TRUE(d1.Create(3, 1, 1));
    d1.SetPalette(Table({0x0000FF, 0x00FF00, 0xFF0000}));  // more than the table holds
    d1.GetPalette(pal);
    EXPECT_EQ(pal, Table({0x0000FF, 0x00FF00}));
    // Byte 8 would be the blue byte of entry 2. The surplus colour 0xFF0000 has 0xFF there, so a 0
    // proves it was dropped and not stored beyond the two entries that GetPalette reports.
    EXPECT_EQ(d1.ColorTable()[8], 0);

    cDib d4;
    ASSERT_TRUE(d4.Create(3, 1, 4));
    d4.GetPalette(pal);
    EXPECT_EQ(pal.size(), 64u);

    cDib d32;
    ASSERT_TRUE(d32.Create(1, 1, 32));
    // A 32-bit bitmap has no table, so setting one has no effect and the marker 5 below survives
    // GetPalette.
    d32.SetPalette(Table({0xFFFFFF}));
    pal = {5};
    d32.GetPalette(pal);
    EXPECT_EQ(pal, std::vector<uint8_t>{5});
}

TEST(Dib, BestFit) {
    struct Case {
        // A w x h picture goes into a dw x dh area. The expected result is its offset x, y and its
        // size bw, bh. The tighter side sets the scale, the other side is rounded with halves
        // going to even, and the spare space is halved. For 30 x 10 into 20 x 100, the height is
        // 10 * 20 / 30 = 6.67, so 7, and y is (100 - 7) / 2 = 46.
        int32_t w, h, dw, dh;
        bool stretch;
        int32_t x, y, bw, bh;
    } cases[] = {
        {100, 50, 40, 40, false, 0, 10, 40, 20},   // shrunk to the width
        {50, 100, 40, 40, false, 10, 0, 20, 40},   // shrunk to the height
        {20, 20, 100, 100, false, 40, 40, 20, 20}, // fits: natural size, centred
        {20, 20, 100, 100, true, 0, 0, 100, 100},  // enlarged
        {21, 20, 100, 100, false, 39, 40, 21, 20}, // centring truncates
        {40, 20, 20, 10, false, 0, 0, 20, 10},     // equal ratios
        {30, 10, 20, 100, false, 0, 46, 20, 7},    // 6.67 rounds to 7
        {4, 1, 2, 10, false, 0, 5, 2, 0},          // 0.5 rounds to 0 (even)
        {4, 3, 2, 10, false, 0, 4, 2, 2},          // 1.5 rounds to 2 (even)
        {4, 5, 2, 10, false, 0, 4, 2, 2},          // 2.5 rounds to 2 (even)
        {10, 10, 10, 10, true, 0, 0, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.dw << "x" << c.dh);
        cDib d;
        ASSERT_TRUE(d.Create(c.w, c.h, 8));
        // No case expects -1, so an output that is never written fails its check.
        int32_t x = -1, y = -1, w = -1, h = -1;
        // The last argument only permits enlarging. Shrinking happens without it, as 100 x 50 into
        // 40 x 40 giving 40 x 20 shows.
        d.GetBestFitInfo(c.dw, c.dh, x, y, w, h, c.stretch);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.bw);
        EXPECT_EQ(h, c.bh);
    }
}

TEST(Dib, LoadBltMapsColoursToTheNearestEntry) {
    // Entry 3 repeats entry 1: the lower index wins.
    const auto table = Table({0x000000, 0xFF0000, 0x0000FF, 0xFF0000, 0x808080, 0xFFFFFF});
    // Each colour pairs with the table index at the same place in want. For example 0x64788C (blue
    // 100, green 120, red 140) is closest to the grey 0x808080 at index 4, while 0x400000, a dark
    // blue, is closer to black than to full blue and gives 0.
    const uint32_t src[] = {0xFF0000, 0x0A0A0A, 0x64788C, 0x0000C8, 0xC8141E, 0xF0F0F0, 0x400000};
    const uint8_t want[] = {1, 0, 4, 2, 1, 5, 0};
    for (const int32_t srcBpp : {24, 32}) {
        for (const int32_t dstBpp : {4, 8}) {
            SCOPED_TRACE(testing::Message() << srcBpp << " -> " << dstBpp);
            cDib s;
            ASSERT_TRUE(s.Create(7, 1, srcBpp));
            for (int x = 0; x < 7; ++x) {
                // Pixels are 3 or 4 bytes apart. At 32 bits the fourth byte keeps the 0 that
                // Create stored.
                uint8_t* p = s.Row(0) + x * (srcBpp / 8);
                p[0] = uint8_t(src[x] >> 16);  // blue
                p[1] = uint8_t(src[x] >> 8);
                p[2] = uint8_t(src[x]);  // red
            }
            cDib d;
            ASSERT_TRUE(d.Create(7, 1, dstBpp));
            // The table has 6 colours, so the remaining entries stay black from Create. Black
            // therefore also repeats, and index 0 has to win over them.
            d.SetPalette(table);
            EXPECT_NE(d.LoadBlt(s), 0);
            for (int x = 0; x < 7; ++x) {
                // Compares colours, not indices, because a 4-bit bitmap packs two pixels into a
                // byte and PixelColor unpacks them for either depth.
                const uint32_t c = d.PixelColor(x, 0);
                const uint32_t e = table[size_t(4 * want[x] + 2)] | table[size_t(4 * want[x] + 1)] << 8 |
                                   uint32_t(table[size_t(4 * want[x])]) << 16;
                EXPECT_EQ(c, e) << x;
            }
            // Entries 1 and 3 have the same colour, so the check above cannot tell them apart.
            // Only the raw indices, one per byte at 8 bits, prove that the lower one was chosen.
            if (dstBpp == 8) {
                EXPECT_EQ(test::Pixels(d), std::vector<uint8_t>(want, want + 7));
            }
        }
    }
}

TEST(Dib, LoadBltBetweenIndexedTablesAndSubRectangles) {
    // Source index 2 is blue; the target has a near blue at index 5.
    cDib s;
    ASSERT_TRUE(s.Create(3, 2, 8));
    s.SetPalette(Table({0x000000, 0xFFFFFF, 0xFF0000}));
    const uint8_t px[] = {0, 1, 2, 2, 1, 0};
    // Fills row by row: i / 3 is the row and i % 3 the column, giving the rows 0 1 2 and 2 1 0.
    for (int i = 0; i < 6; ++i) s.Row(i / 3)[i % 3] = px[i];
    cDib d;
    ASSERT_TRUE(d.Create(3, 2, 8));
    d.SetPalette(Table({0x101010, 0xFEFEFE, 0x777777, 0x777777, 0x777777, 0xF00000}));
    // The 9s sit just right of and just below the 2 x 1 area that the copy writes, so they reveal
    // a blit that runs too far.
    d.Row(0)[2] = 9;
    d.Row(1)[0] = 9;
    // The 2 x 1 rectangle at (0, 1) of the source lands at (0, 0).
    EXPECT_NE(d.LoadBlt(s, 0, 1, 2, 1), 0);
    // Source row 1 starts with 2, 1, which is blue and white. They become 5 (0xF00000) and 1
    // (0xFEFEFE), so indices are translated through both tables rather than copied.
    EXPECT_EQ(test::Pixels(d), (std::vector<uint8_t>{5, 1, 9, 9, 0, 0}));

    // Into a 1-bit mask: white becomes 1, black 0.
    cDib m;
    ASSERT_TRUE(m.Create(3, 2, 1));
    m.SetPalette(std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0});
    EXPECT_NE(m.LoadBlt(s), 0);
    // The leftmost pixel is the highest bit. Row 0 is black, white, blue; blue is nearer to black
    // than to white, so the bits are 010 and the byte is 0x40. Row 1 has the same colours in
    // reverse and gives the same byte.
    EXPECT_EQ(m.Row(0)[0], 0x40);
    EXPECT_EQ(m.Row(1)[0], 0x40);

    cDib empty;
    EXPECT_EQ(empty.LoadBlt(s), 0);
}

// A 2 x 2 8-bit source of four colours.
cDib Quad() {
    cDib s;
    // The result goes unchecked here because the ASSERT macros can be used only in functions that
    // return void.
    s.Create(2, 2, 8);
    s.SetPalette(Table({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    s.Row(0)[0] = 0;
    s.Row(0)[1] = 1;
    s.Row(1)[0] = 2;
    s.Row(1)[1] = 3;
    return s;
}

TEST(Dib, StretchDoublesWithNearestNeighbour) {
    const uint32_t q[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    for (const int32_t bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        const cDib s = Quad();
        cDib t;
        ASSERT_TRUE(t.Create(6, 6, bpp));
        // A background colour that the source lacks shows whether anything outside the target
        // rectangle was written.
        t.Cls(0x123456);
        EXPECT_NE(s.Stretch(t, 1, 2, 4, 4), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // The 4 x 4 target at (1, 2) covers columns 1 to 4 and rows 2 to 5, with each
                // source pixel filling a 2 x 2 block. Pixel (3, 2) maps to q[0][1], green. q is
                // indexed only when in is true, which keeps the subscripts within 0 and 1.
                const bool in = x >= 1 && x < 5 && y >= 2 && y < 6;
                EXPECT_EQ(Pixel32(t, x, y), in ? q[(y - 2) / 2][(x - 1) / 2] : 0x123456u) << x << "," << y;
            }
    }
}

TEST(Dib, StretchShrinksSubRectanglesAndClips) {
    // 4 x 4 source whose pixel (x, y) has index y * 4 + x and grey level of the same.
    cDib s;
    ASSERT_TRUE(s.Create(4, 4, 8));
    std::vector<uint8_t> pal;
    for (int i = 0; i < 16; ++i) pal.insert(pal.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    s.SetPalette(pal);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s.Row(y)[x] = uint8_t(y * 4 + x);
    // The multiplication copies i into all three colour bytes: 10 becomes 0x0A0A0A. A pixel's
    // colour therefore tells which source pixel it came from.
    auto grey = [](int i) { return uint32_t(i) * 0x010101u; };

    cDib t;
    ASSERT_TRUE(t.Create(2, 2, 32));
    s.Stretch(t, 0, 0, 2, 2);  // surplus rows and columns are dropped
    // Halving takes source columns and rows 0 and 2, so the four pixels have the indices 0, 2, 8
    // and 10, with no averaging.
    EXPECT_EQ(Pixel32(t, 0, 0), grey(0));
    EXPECT_EQ(Pixel32(t, 1, 0), grey(2));
    EXPECT_EQ(Pixel32(t, 0, 1), grey(8));
    EXPECT_EQ(Pixel32(t, 1, 1), grey(10));

    s.Stretch(t, 0, 0, 2, 2, 1, 2, 2, 2);  // the source rectangle at (1, 2)
    // Source pixel (1, 2) has index 2 * 4 + 1 = 9, and the opposite corner (2, 3) has 3 * 4 + 2 =
    // 14.
    EXPECT_EQ(Pixel32(t, 0, 0), grey(9));
    EXPECT_EQ(Pixel32(t, 1, 1), grey(14));

    t.Cls(0xABCDEF);
    // At natural size with an offset of -3, source pixel (3, 3) lands on (0, 0), and the rest
    // falls outside the target and has to be clipped.
    s.Stretch(t, -3, -3, 4, 4);  // only the source's bottom-right pixel lands
    EXPECT_EQ(Pixel32(t, 0, 0), grey(15));
    EXPECT_EQ(Pixel32(t, 1, 0), 0xABCDEFu);
    EXPECT_EQ(Pixel32(t, 0, 1), 0xABCDEFu);
}

TEST(Dib, StretchRasterOperations) {
    struct Case {
        uint32_t rop;
        // A plain function pointer is enough, since lambdas without captures convert to it. Its
        // arguments are the target colour and then the source colour.
        uint32_t (*f)(uint32_t, uint32_t);
    } cases[] = {{SRCCOPY, [](uint32_t, uint32_t s) { return s; }},
                 {SRCAND, [](uint32_t d, uint32_t s) { return d & s; }},
                 {SRCPAINT, [](uint32_t d, uint32_t s) { return d | s; }}};
    const uint32_t q[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    const uint32_t back = 0x3C5A96;
    for (const auto& c : cases) {
        for (const int32_t bpp : {24, 32}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.rop << " " << std::dec << bpp);
            const cDib s = Quad();
            cDib t;
            ASSERT_TRUE(t.Create(2, 2, bpp));
            t.Cls(back);
            // A source rectangle of all zeros selects the whole source. Over the background
            // 0x3C5A96, the blue pixel 0xFF0000 gives 0x3C0000 with SRCAND and 0xFF5A96 with
            // SRCPAINT.
            s.Stretch(t, 0, 0, 2, 2, 0, 0, 0, 0, c.rop);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel32(t, x, y), c.f(back, q[y][x]));
        }
    }
    // A 1-bit source draws its table colours: black clears under AND, white keeps.
    cDib m;
    ASSERT_TRUE(m.Create(2, 1, 1));
    m.SetPalette(std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0});
    m.Row(0)[0] = 0x40;  // pixel 1 white
    cDib t;
    ASSERT_TRUE(t.Create(2, 1, 32));
    t.Cls(back);
    m.Stretch(t, 0, 0, 2, 1, 0, 0, 0, 0, SRCAND);
    EXPECT_EQ(Pixel32(t, 0, 0), 0u);
    EXPECT_EQ(Pixel32(t, 1, 0), back);
}

TEST(Dib, ClsFillsWithTheNearestEntry) {
    const auto table = Table({0x000000, 0x0000FF, 0xFFFFFF, 0x00FF00});
    for (const int32_t bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        cDib d;
        // Width 13 ends inside a byte at 1 and 4 bits (13 bits, or 6.5 bytes), so the fill is also
        // checked on a partly used last byte.
        ASSERT_TRUE(d.Create(13, 3, bpp));
        d.SetPalette(table);
        d.Cls(0xF0F0F0);  // nearest: white, or red in a 1-bit table (black, red)
        // A 1-bit table keeps just the first two colours. Red matches 0xF0F0F0 better than black
        // does because its red byte is only 15 away.
        const uint32_t want = bpp == 1 ? 0x0000FFu : 0xFFFFFFu;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(d.PixelColor(x, y), want) << x << "," << y;
        d.Cls(0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(d.PixelColor(x, y), 0u);
    }
    for (const int32_t bpp : {24, 32}) {
        cDib d;
        ASSERT_TRUE(d.Create(3, 2, bpp));
        d.Cls(0x112233);
        // This is the last pixel of the last row, at byte offset 6 or 8, so a fill that stops
        // early is caught too.
        EXPECT_EQ(d.Row(1)[2 * (bpp / 8)], 0x11);  // blue byte first
        EXPECT_EQ(d.Row(1)[2 * (bpp / 8) + 2], 0x33);
        EXPECT_EQ(d.PixelColor(2, 1), 0x112233u);
    }
}

TEST(Dib, Resize) {
    const auto table = Table({0x000000, 0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF});
    // Builds a fresh bitmap for each case, because Resize changes the one it is called on.
    auto make = [&] {
        cDib d;
        d.Create(2, 2, 8);
        d.SetPalette(table);
        d.Row(0)[0] = 1;
        d.Row(0)[1] = 2;
        d.Row(1)[0] = 3;  // same colour as entry 1: the index stays 3
        d.Row(1)[1] = 4;
        return d;
    };
    struct Case {
        int32_t w, h;
        bool stretch;
        // Expected indices row by row. Without stretching, the old pixels stay at the top left and
        // new ones are 0. With it, they are repeated or dropped: 4 x 1 doubles the columns and
        // keeps row 0 only.
        std::vector<uint8_t> px;
    } cases[] = {
        {4, 4, true, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {3, 3, false, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {1, 1, false, {1}},
        {1, 1, true, {1}},
        {4, 1, true, {1, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.stretch ? " stretched" : ""));
        cDib d = make();
        d.Resize(c.w, c.h, c.stretch);
        EXPECT_EQ(d.Width(), c.w);
        EXPECT_EQ(d.Height(), c.h);
        EXPECT_EQ(d.BPP(), 8);
        // The 3 in these lists matters: matching colours against the table would turn it into 1,
        // so Resize has to carry the indices over unchanged.
        EXPECT_EQ(test::Pixels(d), c.px);
        std::vector<uint8_t> pal;
        d.GetPalette(pal);
        EXPECT_EQ(std::vector<uint8_t>(pal.begin(), pal.begin() + 20), table);
    }
    // True colour keeps its colours too.
    cDib t;
    ASSERT_TRUE(t.Create(2, 1, 32));
    t.Cls(0x00FF00);
    t.Resize(4, 2, true);
    EXPECT_EQ(t.PixelColor(3, 1), 0x00FF00u);
    t.Resize(5, 2, false);
    // Growing from 4 to 5 columns without stretching keeps column 3 green and adds column 4 as
    // black.
    EXPECT_EQ(t.PixelColor(3, 1), 0x00FF00u);
    EXPECT_EQ(t.PixelColor(4, 1), 0u);
}

TEST(Dib, PixelGridsStayInsideTheMemory) {
    cDib d;
    ASSERT_TRUE(d.Create(3, 2, 8));
    PixelGrid g(d);
    // The stride is 4 for a width of 3, so the grid accepts column 3 as memory of the row. Column
    // 4 is the first one it refuses.
    g(3, 1) = 7;  // padding byte of the last row
    g(2, 1) = 5;
    // The grid works on the bitmap's own memory, so a value written through it is visible through
    // Row.
    EXPECT_EQ(d.Row(1)[2], 5);
    for (const auto& [i, r] : std::vector<std::pair<int, int>>{{4, 0}, {-1, 0}, {0, 2}, {0, -1}})
        EXPECT_THROW(g(i, r), std::out_of_range) << i << "," << r;

    cDib t;
    ASSERT_TRUE(t.Create(3, 2, 32));
    t.Cls(0x102030);
    PixelGrid32 g32(t);
    // The grid returns the raw 32-bit word, not the PixelColor form. The bytes 10 20 30 00 read in
    // little-endian order give 0x00302010, with red and blue swapped against the fill colour.
    EXPECT_EQ(g32(2, 1), 0x00302010u);  // bytes blue, green, red, unused
    // At 32 bits a row of 3 pixels is exactly 12 bytes, so there is no padding and column 3 is
    // already out of range.
    EXPECT_THROW(g32(3, 0), std::out_of_range);
    EXPECT_THROW(g32(0, 2), std::out_of_range);
    // Building the grid over the wrong depth does not throw; the first access does.
    PixelGrid32 wrong(d);  // not a 32-bit bitmap: no elements
    EXPECT_THROW(wrong(0, 0), std::out_of_range);
}

}  // namespace
}  // namespace zopra
