// The LZW coders: exact encoder output, sub-block framing, round trips, and
// how the decoder treats streams that are short, surplus or damaged.
#include <gtest/gtest.h>

#include <vector>

#include "GIFLZWDec.h"
#include "GIFLZWEnc.h"
#include "GifTestUtil.h"

namespace zopra {
namespace {

using test::CodePacker;
using test::MakeDib8;
using test::Pixels;

std::vector<uint8_t> Encode(const cDib& d, int m, bool interlaced) {
    std::vector<uint8_t> out;
    cLZWEncoder().EncodeLZW(out, d, uint8_t(m + 1), interlaced);
    return out;
}

// Pixels of d in the order a stream holds them.
std::vector<uint8_t> StreamOrder(const cDib& d, bool interlaced) {
    std::vector<uint8_t> out;
    for (const int y : test::StreamRowOrder(d.Height(), interlaced))
        out.insert(out.end(), d.Row(y), d.Row(y) + d.Width());
    return out;
}

// A w x h bitmap prefilled with fill, decoded from data.
struct Decoded {
    eError result;
    std::vector<uint8_t> pixels;
};
Decoded Decode(int w, int h, int m, std::span<const uint8_t> data, bool interlaced = false,
               uint8_t fill = 0) {
    cDib d;
    d.Create(w, h, 8);
    d.Cls(0);
    for (int y = 0; y < h; ++y) std::fill(d.Row(y), d.Row(y) + w, fill);
    cLZWDecoder dec;
    const eError r = dec.DecodeLZW(d, interlaced, uint8_t(m), data);
    return {r, Pixels(d)};
}

// Codes packed at fixed widths: {code, width} pairs.
std::vector<uint8_t> Codes(std::initializer_list<std::pair<uint32_t, int>> codes) {
    CodePacker p;
    for (const auto& [c, s] : codes) p.Put(c, s);
    return p.Finish();
}

TEST(LzwEncoder, ExactBytes) {
    struct Case {
        int w, h, m;
        std::vector<uint8_t> pixels, bytes;
    } cases[] = {
        // Codes clear (4), 0, end (5), each 3 bits wide.
        {1, 1, 2, {0}, {0x02, 0x44, 0x01}},
        // Codes 4, 0, 6, 7 at 3 bits, then 0 and 5 at 4 bits: the size grows
        // once the table has taken entry 7.
        {7, 1, 2, {0, 0, 0, 0, 0, 0, 0}, {0x03, 0x84, 0x0F, 0x05}},
        // m = 1: clear (2) and 0 at 2 bits; then the first free code (4)
        // needs 3 bits: 4 ("00") and end (3) at 3 bits.
        {3, 1, 1, {0, 0, 0}, {0x02, 0xC2, 0x01}},
        // 8-bit pixels: clear 256, 255, end 257 at 9 bits.
        {1, 1, 8, {255}, {0x04, 0x00, 0xFF, 0x05, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " m=" << c.m);
        EXPECT_EQ(Encode(MakeDib8(c.w, c.h, c.pixels), c.m, false), c.bytes);
    }
    // Nothing at all for a bitmap that is not 8-bit.
    cDib d32;
    d32.Create(2, 2, 32);
    EXPECT_TRUE(Encode(d32, 2, false).empty());
}

TEST(LzwEncoder, SubBlocksHoldExactly254Bytes) {
    // Random 8-bit pixels compress to about one byte and a bit per pixel:
    // look for the first size that gives exactly 254 data bytes.
    bool exact = false;
    for (int n = 150; n < 260 && !exact; ++n) {
        const auto px = test::RandomPixels(size_t(n), 256, 7);
        const auto out = Encode(MakeDib8(n, 1, px), 8, false);
        ASSERT_FALSE(out.empty());
        if (out.size() == 255) {
            exact = true;
            EXPECT_EQ(out[0], 254);  // one full block and no empty one after it
        }
    }
    EXPECT_TRUE(exact);

    const auto px = test::RandomPixels(100 * 100, 256, 11);
    const auto out = Encode(MakeDib8(100, 100, px), 8, false);
    size_t i = 0, blocks = 0;
    while (i < out.size()) {
        const size_t n = out[i];
        ASSERT_GT(n, 0u);
        ASSERT_LE(n, 254u);
        if (i + 1 + n < out.size()) {
            EXPECT_EQ(n, 254u) << "block " << blocks;
        }
        i += n + 1;
        ++blocks;
    }
    EXPECT_EQ(i, out.size());
    EXPECT_GT(blocks, 10u);
}

TEST(LzwEncoder, OutputDecodesWithATextbookDecoder) {
    // Every stream starts with a clear code and ends with the end code; full
    // tables are cleared (at 12 bits) and decoding goes on at the initial size.
    struct Case {
        int w, h, m, runs;
        int minClears;
    } cases[] = {
        {300, 200, 8, 0, 10},  // random bytes fill the table many times
        {640, 100, 4, 0, 5},
        {400, 300, 2, 3, 5},
        {1000, 1, 2, 0, 1},
        {5, 5, 8, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " m=" << c.m);
        const auto px = test::RandomPixels(size_t(c.w * c.h), 1 << c.m, uint32_t(c.w + c.m), c.runs);
        const auto data = test::JoinSubBlocks(Encode(MakeDib8(c.w, c.h, px), c.m, false));
        const auto ref = test::RefDecodeLZW(data, c.m);
        EXPECT_FALSE(ref.bad);
        EXPECT_TRUE(ref.sawEnd);
        EXPECT_GE(ref.clears, c.minClears);
        EXPECT_EQ(ref.pixels, px);
    }
}

TEST(LzwEncoder, OneEncoderForManyFramesWritesWhatFreshOnesWrite) {
    // The writer keeps one encoder for all frames of a file, and the encoder
    // empties its table slot by slot after small frames and wholly after
    // large ones: no string of an earlier frame may be found in a later one,
    // whatever the order of sizes. Half-zero noise makes the probe enter the
    // string "0 0" into a slot that a later string takes over.
    struct Frame {
        int w, h, m, runs;
        bool interlaced;
        bool halfZeros;
    } frames[] = {
        {300, 200, 8, 0, false, false},  // fills and clears the table many times
        {6, 5, 8, 0, false, false},      // a handful of strings
        {500, 200, 6, 0, true, true},
        {40, 30, 8, 0, false, false},    // below the slot-by-slot limit
        {64, 64, 8, 0, false, false},    // above it
        {9, 7, 2, 2, true, false},
        {30, 20, 2, 0, false, false},    // meets the strings of the one before
        {250, 250, 4, 3, false, true},
        {1, 1, 2, 0, false, false},
    };
    cLZWEncoder shared;
    for (size_t i = 0; i < std::size(frames); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE(testing::Message() << "frame " << i);
        auto px = test::RandomPixels(size_t(f.w * f.h), 1 << f.m, uint32_t(i + 7), f.runs);
        if (f.halfZeros)
            for (size_t k = 0; k < px.size(); k += 2) px[k] = 0;
        const cDib d = MakeDib8(f.w, f.h, px);
        std::vector<uint8_t> reused;
        shared.EncodeLZW(reused, d, uint8_t(f.m + 1), f.interlaced);
        EXPECT_EQ(reused, Encode(d, f.m, f.interlaced));
        EXPECT_EQ(test::RefDecodeLZW(test::JoinSubBlocks(reused), f.m).pixels, StreamOrder(d, f.interlaced));
    }
}

// Round trips through both coders for every minimum code size, both row
// orders, small heights and several kinds of pixel data.
class LzwRoundTrip : public testing::TestWithParam<int> {};

TEST_P(LzwRoundTrip, EveryShapeAndOrder) {
    const int m = GetParam();
    cLZWDecoder dec;  // one decoder for all images: no state may leak between them
    for (const bool interlaced : {false, true}) {
        for (const int h : {1, 2, 3, 4, 5, 9, 10, 17}) {
            for (const int w : {1, 3, 64}) {
                for (const int runs : {0, 1, 40}) {
                    SCOPED_TRACE(testing::Message() << "m=" << m << " " << w << "x" << h
                                                    << (interlaced ? " interlaced" : "") << " runs=" << runs);
                    const auto px = test::RandomPixels(size_t(w * h), 1 << m, uint32_t(m * 1000 + h * 10 + w), runs);
                    const cDib src = MakeDib8(w, h, px);
                    const auto blocks = Encode(src, m, interlaced);
                    const auto data = test::JoinSubBlocks(blocks);
                    cDib dst;
                    ASSERT_TRUE(dst.Create(w, h, 8));
                    EXPECT_EQ(dec.DecodeLZW(dst, interlaced, uint8_t(m), data), eError::None);
                    ASSERT_EQ(Pixels(dst), px);
                    const auto ref = test::RefDecodeLZW(data, m);
                    ASSERT_EQ(ref.pixels, StreamOrder(src, interlaced));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MinimumCodeSizes, LzwRoundTrip, testing::Range(1, 9));

TEST(LzwRoundTrip, LargeImages) {
    struct Case {
        int w, h, m, limit, runs;
        bool interlaced;
    } cases[] = {
        {512, 384, 8, 256, 0, false},
        {512, 384, 8, 256, 0, true},
        {333, 777, 8, 7, 500, true},
        {1024, 1024, 6, 64, 20, false},
        // One colour: strings grow to 4091 pixels before the table fills,
        // longer than any fixed stack shorter than the table.
        {4096, 2100, 2, 1, 0, false},
    };
    cLZWDecoder dec;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " m=" << c.m);
        const auto px = test::RandomPixels(size_t(c.w) * size_t(c.h), c.limit, uint32_t(c.w), c.runs);
        const cDib src = MakeDib8(c.w, c.h, px);
        const auto data = test::JoinSubBlocks(Encode(src, c.m, c.interlaced));
        cDib dst;
        ASSERT_TRUE(dst.Create(c.w, c.h, 8));
        EXPECT_EQ(dec.DecodeLZW(dst, c.interlaced, uint8_t(c.m), data), eError::None);
        EXPECT_TRUE(Pixels(dst) == px);
    }
}

TEST(LzwDecoder, StreamsAndHowTheyEnd) {
    // m = 2: clear 4, end 5, first free code 6, codes 3 bits wide until
    // entry 7 is taken.
    struct Case {
        const char* name;
        int w, h;
        std::vector<uint8_t> data;
        eError result;
        std::vector<uint8_t> pixels;  // bitmap prefilled with 9
    } cases[] = {
        {"one pixel", 1, 1, Codes({{4, 3}, {0, 3}, {5, 3}}), eError::None, {0}},
        {"code equal to the next free code", 3, 1, Codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}),
         eError::None, {1, 1, 1}},
        // After 4, 1, 2, 0 the next free code is 8 and codes are 4 bits wide.
        {"code above the next free code", 6, 1, Codes({{4, 3}, {1, 3}, {2, 3}, {0, 3}, {9, 4}, {0, 4}}),
         eError::LZWBadCode, {1, 2, 0, 9, 9, 9}},
        {"end code before the last pixel", 3, 1, Codes({{4, 3}, {3, 3}, {5, 3}, {1, 3}}), eError::LZWEndCode,
         {3, 9, 9}},
        // 16 bits in all: no padding bits to read as further codes.
        {"no end code", 6, 1, Codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}}), eError::LZWOutOfData,
         {1, 2, 3, 0, 9, 9}},
        {"no data", 2, 1, {}, eError::LZWOutOfData, {9, 9}},
        {"surplus pixels ignored", 2, 2, Codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {3, 4}, {2, 4}, {5, 4}}),
         eError::None, {1, 2, 3, 0}},
        {"first code not a clear code", 2, 1, Codes({{1, 3}, {2, 3}, {5, 3}}), eError::None, {1, 2}},
        {"clear right after clear", 2, 1, Codes({{4, 3}, {4, 3}, {3, 3}, {0, 3}, {5, 3}}), eError::None,
         {3, 0}},
        {"non-root right after clear", 2, 1, Codes({{4, 3}, {6, 3}, {5, 3}}), eError::LZWBadCode, {9, 9}},
        {"non-root after a mid-stream clear", 4, 1, Codes({{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}}),
         eError::LZWBadCode, {1, 2, 9, 9}},
        // After a clear in mid-stream the code size is back to 3 and the
        // first code is a single pixel.
        {"mid-stream clear", 8, 1,
         Codes({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {4, 4}, {2, 3}, {2, 3}, {6, 3}, {5, 3}}), eError::None,
         {1, 1, 1, 1, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.w, c.h, 2, c.data, false, 9);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

TEST(LzwDecoder, CodeSizeGrowsAfterTheEntryThatFillsIt) {
    // m = 2: entries 6 and 7 are added by the second and third codes after
    // the clear; the fourth is read at 4 bits. A wrong width scrambles it.
    const auto data = Codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {1, 4}, {5, 4}});
    const Decoded d = Decode(5, 1, 2, data, false, 9);
    EXPECT_EQ(d.result, eError::None);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 1}));
}

TEST(LzwDecoder, InterlacedRowOrder) {
    struct Case {
        int h;
        std::vector<int> order;
    } cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {4, {0, 2, 1, 3}},
        {5, {0, 4, 2, 1, 3}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {16, {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        // Row j of the stream is filled with value j.
        std::vector<uint8_t> stream;
        for (int j = 0; j < c.h; ++j) stream.insert(stream.end(), 2, uint8_t(j));
        const Decoded d = Decode(2, c.h, 4, test::PlainLZW(stream, 4), true);
        EXPECT_EQ(d.result, eError::None);
        for (int j = 0; j < c.h; ++j) {
            const size_t y = size_t(c.order[size_t(j)]);
            EXPECT_EQ(d.pixels[2 * y], j) << "stream row " << j;
            EXPECT_EQ(d.pixels[2 * y + 1], j) << "stream row " << j;
        }
    }
}

TEST(LzwDecoder, FullTableWithoutClearGoesOnAt12Bits) {
    // m = 2: roots only, with the code size tracked as a decoder grows it,
    // until the table is full; then codes at 12 bits that add nothing,
    // among them references to late entries.
    CodePacker p;
    std::vector<uint8_t> want;
    p.Put(4, 3);
    int size = 3;
    uint32_t next = 6;
    bool first = true;
    uint32_t k = 0;
    std::vector<std::vector<uint8_t>> table(6);
    for (uint8_t i = 0; i < 4; ++i) table[i] = {i};
    uint32_t prev = 0;
    while (next < 4096) {
        const uint32_t code = k++ % 4;
        p.Put(code, size);
        want.push_back(uint8_t(code));
        if (!first) {
            auto e = table[prev];
            e.push_back(uint8_t(code));
            table.push_back(e);
            ++next;
        }
        first = false;
        prev = code;
        if (next >= (1u << size) && size < 12) ++size;
    }
    ASSERT_EQ(size, 12);
    for (const uint32_t code : {3u, 4095u, 2000u, 1u, 4094u}) {
        p.Put(code, 12);
        want.insert(want.end(), table[code].begin(), table[code].end());
    }
    p.Put(5, 12);
    const auto data = p.Finish();
    ASSERT_EQ(test::RefDecodeLZW(data, 2).pixels, want);
    const Decoded d = Decode(int(want.size()), 1, 2, data);
    EXPECT_EQ(d.result, eError::None);
    EXPECT_TRUE(d.pixels == want);
}

TEST(LzwDecoder, RefusesWhatItCannotDecode) {
    const auto data = Codes({{4, 3}, {1, 3}, {5, 3}});
    for (const int m : {9, 10, 11, 12, 255}) {
        SCOPED_TRACE(m);
        const Decoded d = Decode(1, 1, m, data, false, 9);
        EXPECT_EQ(d.result, eError::LZWBadCodeSize);
        EXPECT_EQ(d.pixels, std::vector<uint8_t>{9});
    }
    cLZWDecoder dec;
    cDib d32, empty;
    d32.Create(1, 1, 32);
    EXPECT_EQ(dec.DecodeLZW(d32, false, 2, data), eError::NotIndexed);
    EXPECT_EQ(d32.PixelColor(0, 0), 0u);
    EXPECT_EQ(dec.DecodeLZW(empty, false, 2, data), eError::NotIndexed);
}

}  // namespace
}  // namespace zopra
