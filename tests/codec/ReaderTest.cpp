// Reading GIF streams and files into a document: headers, tables, the
// extensions, and the damaged, truncated and odd files met in practice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "GIFMeasure.h"
#include "GIFOutline.h"
#include "GifTestUtil.h"
#include "cGIF.h"

namespace zopra {
namespace {

using test::GifBuilder;
using test::Rgb;

// All twelve components differ, so a swapped channel or a shifted entry cannot compare equal by
// chance. Four colours also match the 2-bit pixels 0 to 3 used throughout.
const std::vector<Rgb> kFour = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

// Palette entry i of a 4-byte-per-entry palette as {r, g, b}.
Rgb Entry(const uint8_t* palette, int i) {
    // The bytes of an entry run blue, green, red, then one unused here. Entry 1 starts at byte 4,
    // so its red is byte 6.
    return {palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
}
// Comparisons with it are written EXPECT_TRUE(a == b): EXPECT_EQ compares inside gtest's own
// templates, where an operator of this unnamed namespace is not found.
bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Fails the test only if the read itself is refused. A damaged file still loads, so callers that
// care check IsDamaged themselves. The expectation is not fatal: after a refusal the document is
// returned all the same.
cGIF Load(const std::vector<uint8_t>& bytes) {
    cGIF g;
    EXPECT_TRUE(g.LoadFromStream(bytes));
    return g;
}

// A two-frame document: 2 x 2 frames with pixels 0..3 and 3..0.
GifBuilder TwoFrames() {
    // The trailer is left off, so callers must add Trailer() before they take the bytes of a
    // complete file.
    GifBuilder b;
    b.Screen(4, 4, kFour);
    const uint8_t a[] = {0, 1, 2, 3}, c[] = {3, 2, 1, 0};
    b.Image(0, 0, 2, 2, a).Image(2, 2, 2, 2, c);
    return b;
}

TEST(Reader, HeaderScreenAndTrailerOnly) {
    // Bit 7 of 0x70 is clear, which means no global table: the trailer follows the screen
    // descriptor directly. A file without images is complete, not damaged.
    cGIF g = Load(GifBuilder("GIF87a").ScreenPacked(20, 10, 0x70, 3, 49).Trailer().bytes);
    EXPECT_EQ(g.FramesCount(), 0);
    EXPECT_EQ(g.ScreenWidth(), 20);
    EXPECT_EQ(g.ScreenHeight(), 10);
    EXPECT_EQ(g.ScreenPackedByte(), 0x70);
    EXPECT_EQ(g.ScreenBackgroundColorIndex(), 3);
    EXPECT_EQ(g.ScreenAspectByte(), 49);
    EXPECT_FALSE(g.GlobalPaletteExists());
    EXPECT_FALSE(g.LoopExtension());
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
}

TEST(Reader, OnlyGif87aAndGif89aHeaders) {
    struct Case {
        std::string header;
        bool ok;
    } cases[] = {{"GIF87a", true},  {"GIF89a", true},  {"GIF88a", false}, {"gif89a", false},
                 {"GIF89A", false}, {"GIF87", false},  {"", false},       {"PNG89a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::vector<uint8_t> bytes = GifBuilder(c.header.c_str()).Screen(4, 4, kFour).Trailer().bytes;
        // A short header has to end the stream as well, or the screen descriptor would supply the
        // missing bytes: "GIF87" leaves 5 bytes and "" leaves none.
        if (c.header.size() < 6) bytes.resize(c.header.size());
        // The document starts out with two frames, so the checks after a refusal show that the
        // failed read emptied it and did not merely leave a new document empty.
        cGIF g = Load(TwoFrames().Trailer().bytes);
        ASSERT_EQ(g.FramesCount(), 2);
        const cStatus read = g.LoadFromStream(bytes);
        EXPECT_EQ(read.Code(), c.ok ? eError::None : eError::NotGIF);
        // After a refused read the version is GIF89a, whatever the bytes looked like; that holds
        // for the cut "GIF87" too.
        EXPECT_EQ(g.Version(), c.header == "GIF87a" ? eGIFVersion::GIF87a : eGIFVersion::GIF89a);
        if (!c.ok) {
            EXPECT_EQ(read.Text(), "not a GIF file (no GIF87a or GIF89a header)");
            EXPECT_EQ(g.FramesCount(), 0);
            EXPECT_EQ(g.ScreenWidth(), 0);
            EXPECT_FALSE(g.GlobalPaletteExists());
        }
    }
}

TEST(Reader, GlobalAndLocalTables) {
    const std::vector<Rgb> local = {{1, 2, 3}, {4, 5, 6}};
    const uint8_t px[] = {0, 1, 3, 2};
    cGIF g = Load(GifBuilder()
                      .Screen(4, 4, kFour, /*sorted=*/true)
                      .Image(0, 0, 2, 2, px)
                      .Image(1, 1, 2, 2, std::vector<uint8_t>{1, 0, 0, 1}, 2, false, local, /*sorted=*/true)
                      .Trailer()
                      .bytes);
    ASSERT_EQ(g.FramesCount(), 2);
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
    EXPECT_TRUE(g.GlobalPaletteExists());
    EXPECT_TRUE(g.GlobalPaletteSorted());
    EXPECT_EQ(g.GlobalPaletteEntries(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Entry(g.lpGlobalPalette(), i) == kFour[size_t(i)]) << i;

    // A frame without a table carries the global colours, black beyond them.
    EXPECT_FALSE(g.LocalPaletteUsed(1));
    // The entry count and the sorted flag come from the global table along with the colours,
    // though LocalPaletteUsed stays false.
    EXPECT_EQ(g.LocalPaletteEntries(1), 4);
    EXPECT_TRUE(g.LocalPaletteSorted(1));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Entry(g.lpLocalPalette(1), i) == kFour[size_t(i)]) << i;
    // A palette is 256 entries of 4 bytes whatever its entry count, so the unused part runs from
    // byte 16 to byte 1023.
    for (int i = 4 * 4; i < 1024; ++i) ASSERT_EQ(g.lpLocalPalette(1)[i], 0) << i;
    EXPECT_EQ(test::Pixels(g.FrameDIBXOR(1)), std::vector<uint8_t>(px, px + 4));
    // This value has red in the low byte, the reverse of the byte order in the palette: 70 + 20480
    // + 5898240 = 5918790.
    EXPECT_EQ(g.LocalPaletteRGBEntry(1, 2), 70u + 80u * 256 + 90u * 65536);

    EXPECT_TRUE(g.LocalPaletteUsed(2));
    EXPECT_EQ(g.LocalPaletteEntries(2), 2);
    EXPECT_TRUE(g.LocalPaletteSorted(2));
    EXPECT_TRUE(Entry(g.lpLocalPalette(2), 1) == local[1]);
    for (int i = 2 * 4; i < 1024; ++i) ASSERT_EQ(g.lpLocalPalette(2)[i], 0) << i;
    EXPECT_EQ(g.FrameLeft(2), 1);
    EXPECT_EQ(g.FrameTop(2), 1);
    // The bitmaps' display tables are the frames' palettes.
    EXPECT_EQ(0, std::memcmp(g.FrameDIBXOR(1).ColorTable().data(), g.lpLocalPalette(1), 1024));
    // All 1024 bytes agree because neither frame is transparent; a transparent entry would differ
    // between the two tables.
    EXPECT_EQ(0, std::memcmp(g.FrameDIBXOR(2).ColorTable().data(), g.lpLocalPalette(2), 1024));
}

TEST(Reader, GraphicControlFields) {
    struct Attr {
        uint16_t delay;
        uint8_t disposal;
        bool userInput, transparent;
        uint8_t index;
    };
    // The first argument of Gce packs the flags: bit 0 transparency, bit 1 user input, bits 2 to 4
    // disposal. 0x0B is binary 01011, so disposal 2 with both flags set; 0x1C is 11100, disposal 7
    // with neither. The index is taken only when bit 0 is set: in the last row 0x09 stores index
    // 3, then 0x04 replaces delay and disposal but leaves that 3 in place.
    struct Case {
        const char* name;
        std::vector<uint8_t> controls;  // graphic control extensions before frame 1
        Attr first;
    } cases[] = {
        {"none", {}, {0, 0, false, false, 0}},
        {"all fields", GifBuilder("").Gce(0x0B, 7, 1).bytes, {7, 2, true, true, 1}},
        {"flag clear keeps index 0", GifBuilder("").Gce(0x04, 5, 3).bytes, {5, 1, false, false, 0}},
        {"disposal 7, delay 65535", GifBuilder("").Gce(0x1C, 65535, 0).bytes, {65535, 7, false, false, 0}},
        {"reserved bits ignored", GifBuilder("").Gce(0xE1, 1, 2).bytes, {1, 0, false, true, 2}},
        {"a later extension overwrites", GifBuilder("").Gce(0x09, 5, 3).Gce(0x04, 9, 2).bytes,
         {9, 1, false, false, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b;
        // The extensions stand before the first image only, and both images have the same pixels,
        // so a difference between the frames can come only from the controls.
        b.Screen(2, 1, kFour).Bytes(c.controls);
        const uint8_t px[] = {1, 2};
        b.Image(0, 0, 2, 1, px).Image(0, 0, 2, 1, px).Trailer();
        cGIF g = Load(b.bytes);
        ASSERT_EQ(g.FramesCount(), 2);
        EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
        EXPECT_EQ(g.FrameDelay(1), c.first.delay);
        EXPECT_EQ(g.FrameDisposalMethod(1), c.first.disposal);
        EXPECT_EQ(g.FrameUserInput(1), c.first.userInput);
        EXPECT_EQ(g.FrameUseTransparentColor(1), c.first.transparent);
        EXPECT_EQ(g.FrameTransparentColorIndex(1), c.first.index);
        // The mask marks the transparent pixels only when transparency is on.
        const uint8_t mask = g.FrameDIBAND(1).Row(0)[0] & 0xC0;
        // A mask row holds one bit per pixel, the leftmost in the highest bit. The pixels are 1
        // and 2, so index 1 marks 0x80 and index 2 marks 0x40. The 0xC0 above drops the six bits
        // beyond the row's width.
        const uint8_t want = !c.first.transparent ? 0 : c.first.index == 1 ? 0x80 : c.first.index == 2 ? 0x40 : 0;
        EXPECT_EQ(mask, want);
        // The next image has none of it.
        EXPECT_EQ(g.FrameDelay(2), 0);
        // Control values apply to one image and must be reset once it has been read, or they would
        // carry over to this frame.
        EXPECT_EQ(g.FrameDisposalMethod(2), 0);
        EXPECT_FALSE(g.FrameUserInput(2));
        EXPECT_FALSE(g.FrameUseTransparentColor(2));
        EXPECT_EQ(g.FrameTransparentColorIndex(2), 0);
        EXPECT_EQ(g.FrameDIBAND(2).Row(0)[0] & 0xC0, 0);
    }
}

TEST(Reader, TransparentEntryIsBlackInTheDisplayTableOnly) {
    GifBuilder b;
    const uint8_t px[] = {1, 0, 1, 3};
    b.Screen(4, 1, kFour).Gce(0x01, 0, 1).Image(0, 0, 4, 1, px).Trailer();
    cGIF g = Load(b.bytes);
    ASSERT_EQ(g.FramesCount(), 1);
    // Pixels 0 and 2 have the transparent value 1, which gives the bits 1010, or 0xA0 in the high
    // half of the byte.
    EXPECT_EQ(g.FrameDIBAND(1).Row(0)[0] & 0xF0, 0xA0);
    const auto& table = g.FrameDIBXOR(1).ColorTable();
    EXPECT_TRUE(Entry(table.data(), 1) == (Rgb{0, 0, 0}));
    EXPECT_TRUE(Entry(table.data(), 3) == kFour[3]);
    // The frame's own palette keeps the real colour {40, 50, 60}; taking it from the display table
    // instead would lose it to black.
    EXPECT_TRUE(Entry(g.lpLocalPalette(1), 1) == kFour[1]);
}

TEST(Reader, LoopExtension) {
    // The data is a sub-block id of 1 and a 16-bit count, low byte first: {1, 3, 0} means 3 loops.
    // With id 2 the count 5 is still stored but LoopExtension stays false, so a count other than 0
    // does not prove that there is a loop. The split case puts the id in a sub-block of 1 byte and
    // the count in one of 2, and is reported as damage.
    struct Case {
        const char* name;
        std::vector<uint8_t> ext;
        bool loop;
        uint16_t loops;
        eLoopApplication app = eLoopApplication::Netscape;
        bool damaged = false;
    } cases[] = {
        {"none", {}, false, 0},
        {"count 0", GifBuilder("").Loop(0).bytes, true, 0},
        {"count 3", GifBuilder("").Loop(3).bytes, true, 3},
        {"count 65535", GifBuilder("").Loop(65535).bytes, true, 65535},
        {"first sub-block not 1", GifBuilder("").Loop(5, 2).bytes, false, 5},
        {"too short", GifBuilder("").App("NETSCAPE2.0", std::vector<uint8_t>{1, 4}).bytes, false, 0},
        {"other application", GifBuilder("").App("XMP DataXMP", std::vector<uint8_t>{1, 4, 0}).bytes, false, 0},
        {"other version", GifBuilder("").App("NETSCAPE2.1", std::vector<uint8_t>{1, 4, 0}).bytes, false, 0},
        {"ANIMEXTS1.0", GifBuilder("").App("ANIMEXTS1.0", std::vector<uint8_t>{1, 3, 0}).bytes, true, 3,
         eLoopApplication::AnimExts},
        // Browsers refuse it; giflib finds no loop in its first sub-block.
        {"loop sub-block split in two",
         GifBuilder("").Bytes({0x21, 0xFF, 11}).Raw("NETSCAPE2.0").Bytes({1, 1, 2, 3, 0, 0}).bytes, false, 0,
         eLoopApplication::Netscape, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b;
        b.Screen(2, 1, kFour).Bytes(c.ext);
        const uint8_t px[] = {1, 2};
        b.Image(0, 0, 2, 1, px).Trailer();
        cGIF g = Load(b.bytes);
        EXPECT_EQ(g.FramesCount(), 1);
        EXPECT_EQ(g.IsDamaged(), c.damaged) << g.DamageReason();
        EXPECT_EQ(g.LoopExtension(), c.loop);
        EXPECT_EQ(g.AnimationLoops(), c.loops);
        // Where no loop was found the application reads as Netscape, so it means something only
        // together with LoopExtension.
        EXPECT_EQ(g.LoopApplication(), c.app);
    }
}

TEST(Reader, SkipsCommentsPlainTextAndUnknownExtensions) {
    GifBuilder b;
    // 0x2C starts an image and 0x3B ends a file, so extension data made of these bytes shows
    // whether the reader skips by sub-block length or searches for markers. The 300 bytes need
    // more than one sub-block, since a length byte reaches 255 at most.
    b.Screen(2, 1, kFour)
        .Comment("hello, world")
        .Bytes({0x21, 0xFE, 0x00})  // empty comment
        .Bytes({0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 1, 0, 3, 'a', 'b', 'c', 0})  // plain text
        .Bytes({0x21, 0x99, 2, 0x2C, 0x3B, 0})  // unknown label whose data looks like blocks
        .App("XMP DataXMP", std::vector<uint8_t>(300, 0x2C));
    const uint8_t px[] = {3, 1};
    b.Image(0, 0, 2, 1, px).Comment("trailing").Trailer();
    cGIF g = Load(b.bytes);
    ASSERT_EQ(g.FramesCount(), 1);
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
    EXPECT_EQ(test::Pixels(g.FrameDIBXOR(1)), (std::vector<uint8_t>{3, 1}));
    // Comments are passed over, not kept: neither the one after the image nor the one before it
    // turns up in the document, and skipping them is not damage.
    EXPECT_EQ(g.TrailingCommentCount(), 0u);
    EXPECT_EQ(g.FrameCommentCount(1), 0u);
}

// The frames number must equal the size of pixels, since the test looks up one pixel list for each
// frame it expects.
struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t frames;
    std::vector<std::vector<uint8_t>> pixels;  // per frame; empty: no bitmap
};

// Damaged files met in practice, with the frames a read makes of them.
std::vector<DamagedCase> DamagedCases() {
    const auto good = TwoFrames().Trailer().bytes;
    const uint8_t a[] = {0, 1, 2, 3}, c[] = {3, 2, 1, 0};
    using Case = DamagedCase;
    std::vector<Case> cases;
    {
        GifBuilder b;
        // The two zero bytes stand where the next block should begin. The read goes on to the
        // second image after them, so both frames are complete.
        b.Screen(4, 4, kFour).Image(0, 0, 2, 2, a).Bytes({0, 0}).Image(2, 2, 2, 2, c).Trailer();
        cases.push_back({"stray bytes between images", b.bytes, 2, {{0, 1, 2, 3}, {3, 2, 1, 0}}});
    }
    {
        auto bytes = good;
        bytes.pop_back();
        cases.push_back({"no trailer", bytes, 2, {{0, 1, 2, 3}, {3, 2, 1, 0}}});
    }
    {
        // Cut 3 data bytes into the second image: 4 pixels of 6 bits each.
        GifBuilder b;
        b.Screen(4, 4, kFour).Image(0, 0, 2, 2, a);
        const size_t start = b.bytes.size();
        const uint8_t px[] = {1, 2, 3, 1, 2, 3};
        b.Image(0, 0, 3, 2, px).Trailer();
        // What is kept of the second image is its 10-byte descriptor, the minimum code size, one
        // sub-block length and 3 data bytes. Those 24 bits hold 4 of the 6 pixels, and the last
        // two stay 0.
        b.bytes.resize(start + 10 + 1 + 1 + 3);
        cases.push_back({"cut inside the second image", b.bytes, 2, {{0, 1, 2, 3}, {1, 2, 3, 1, 0, 0}}});
    }
    {
        // A code beyond the table in frame 1; frame 2 still reads.
        test::CodePacker p;
        // After clear (4) and the root 2 the next free code is 6, so 7 refers to nothing. Pixel 2
        // is already written and the other three stay 0. The sub-block lengths still lead to the
        // next image.
        for (const auto& [code, size] : std::vector<std::pair<uint32_t, int>>{{4, 3}, {2, 3}, {7, 3}, {5, 3}})
            p.Put(code, size);
        GifBuilder b;
        b.Screen(4, 4, kFour).ImageData(0, 0, 2, 2, 0, 2, p.Finish()).Image(2, 2, 2, 2, c).Trailer();
        cases.push_back({"bad LZW code", b.bytes, 2, {{2, 0, 0, 0}, {3, 2, 1, 0}}});
    }
    {
        GifBuilder b;
        b.Screen(4, 4, kFour).Image(0, 0, 2, 2, a);
        // The stream holds two pixels for an image of four, so the end code comes early and the
        // second row stays 0.
        b.ImageData(0, 0, 2, 2, 0, 2, test::PlainLZW(std::vector<uint8_t>{1, 2}, 2)).Trailer();
        cases.push_back({"image data ends early", b.bytes, 2, {{0, 1, 2, 3}, {1, 2, 0, 0}}});
    }
    {
        GifBuilder b;
        // A width of 0 allows no bitmap, but the frame is counted, so the image after it is still
        // frame 2.
        b.Screen(4, 4, kFour).ImageData(0, 0, 0, 3, 0, 2, test::PlainLZW(std::vector<uint8_t>{1}, 2));
        b.Image(2, 2, 2, 2, c).Trailer();
        cases.push_back({"zero-size frame", b.bytes, 2, {{}, {3, 2, 1, 0}}});
    }
    {
        GifBuilder b;
        // The decoder refuses this code size before it writes a pixel, which leaves a bitmap of
        // zeros rather than no bitmap.
        b.Screen(4, 4, kFour).ImageData(0, 0, 2, 2, 0, 12, test::PlainLZW(a, 2)).Trailer();
        cases.push_back({"minimum code size 12", b.bytes, 1, {{0, 0, 0, 0}}});
    }
    {
        // Decodes (as giflib decodes it), but browsers refuse the image.
        // One pixel: the clear code 2 and the value 1, of 2 bits each.
        GifBuilder b;
        // Codes are packed from the low bit up: 0x06 is 2 + 1 * 4, so the clear code comes first
        // and the value 1 after it. No end code is needed once the only pixel is there.
        b.Screen(4, 4, kFour).ImageData(0, 0, 1, 1, 0, 1, std::vector<uint8_t>{0x06}).Trailer();
        cases.push_back({"minimum code size 1", b.bytes, 1, {{1}}});
    }
    return cases;
}

TEST(Reader, DamagedFiles) {
    const auto good = TwoFrames().Trailer().bytes;
    for (const auto& cs : DamagedCases()) {
        SCOPED_TRACE(cs.name);
        cGIF g = Load(cs.bytes);
        EXPECT_TRUE(g.IsDamaged());
        EXPECT_FALSE(g.DamageReason().empty());
        ASSERT_EQ(g.FramesCount(), cs.frames);
        for (int16_t n = 1; n <= cs.frames; ++n) {
            const auto& want = cs.pixels[size_t(n - 1)];
            // A frame has both bitmaps or neither: the mask must be missing wherever the pixels
            // are.
            EXPECT_EQ(g.FrameDIBXOR(n).hDib(), !want.empty()) << n;
            EXPECT_EQ(g.FrameDIBAND(n).hDib(), !want.empty()) << n;
            EXPECT_EQ(test::Pixels(g.FrameDIBXOR(n)), want) << n;
        }
        // A good read afterwards is no longer damaged.
        cGIF h = Load(cs.bytes);
        ASSERT_TRUE(h.LoadFromStream(good));
        EXPECT_FALSE(h.IsDamaged());
    }
}

// The outline of a file is its document as read, less the pixels: the
// same frames and attributes, the sizes the frames declare, and the same
// damage, found by decoding the image data into nothing.
TEST(Reader, OutlineFindsWhatAFullReadFinds) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& cs : DamagedCases()) files.emplace_back(cs.name, cs.bytes);
    GifBuilder good;
    good.Screen(4, 4, kFour).Loop(2).Gce(0x05, 3, 2);
    good.Image(0, 0, 3, 2, std::vector<uint8_t>{0, 1, 2, 3, 2, 1}, 2, true);
    good.Image(1, 1, 2, 2, std::vector<uint8_t>{1, 1, 0, 0}, 2, false, kFour).Trailer();
    files.emplace_back("good", good.bytes);
    // One byte less loses just the trailer; the other two cuts reach back into the second image,
    // so the outline must report the same damage as a full read at different depths.
    for (size_t n : {good.bytes.size() - 1, good.bytes.size() - 4, good.bytes.size() - 12})
        files.emplace_back("cut to " + std::to_string(n) + " bytes", std::vector(good.bytes.begin(), good.bytes.begin() + std::ptrdiff_t(n)));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const cGIF read = Load(bytes);
        cGIFOutline outline;
        ASSERT_TRUE(ReadGIFOutline(bytes, outline));
        const cGIF& doc = outline.Document;
        EXPECT_EQ(doc.DamageReason(), read.DamageReason());
        EXPECT_EQ(doc.LoopExtension(), read.LoopExtension());
        ASSERT_EQ(doc.FramesCount(), read.FramesCount());
        ASSERT_EQ(outline.FrameSizes.size(), size_t(read.FramesCount()));
        for (int16_t n = 1; n <= read.FramesCount(); ++n) {
            // The outline's document has the frames and their attributes but no bitmaps, which is
            // why the sizes come in a separate list, indexed from 0 while frames count from 1.
            EXPECT_FALSE(doc.FrameDIBXOR(n).hDib()) << n;
            // A zero-size frame has no bitmap in the full read either, so there is no size to
            // compare with.
            if (read.FrameDIBXOR(n).hDib()) {
                EXPECT_EQ(outline.FrameSizes[size_t(n - 1)].Width, read.FrameDIBXOR(n).Width()) << n;
                EXPECT_EQ(outline.FrameSizes[size_t(n - 1)].Height, read.FrameDIBXOR(n).Height()) << n;
            }
            EXPECT_EQ(doc.FrameLeft(n), read.FrameLeft(n)) << n;
            EXPECT_EQ(doc.FrameDelay(n), read.FrameDelay(n)) << n;
            EXPECT_EQ(doc.FrameDisposalMethod(n), read.FrameDisposalMethod(n)) << n;
            EXPECT_EQ(doc.FrameInterlaced(n), read.FrameInterlaced(n)) << n;
            EXPECT_EQ(doc.LocalPaletteEntries(n), read.LocalPaletteEntries(n)) << n;
        }
    }
    // A frame beyond MaxPixels leaves the document incomplete as in a full
    // read, said as a limit of Zopra's, not as damage; its size is kept.
    GifBuilder big;
    // The second frame declares 1,200,000,000 pixels with two bytes of data: clear, one pixel and
    // end. The refusal must therefore rest on the declared size, not on what the data decodes to.
    big.Screen(4, 4, kFour).Image(0, 0, 2, 2, std::vector<uint8_t>{0, 1, 2, 3}).ImageData(0, 0, 40000, 30000, 0, 2, std::vector<uint8_t>{0x44, 0x01}).Trailer();
    cGIFOutline outline;
    // The limit is set on the outline's own document before the read, and the read has to respect
    // it there.
    outline.Document.MaxPixels(1000);
    ASSERT_TRUE(ReadGIFOutline(big.bytes, outline));
    EXPECT_EQ(outline.Document.Damage().Code, eError::BeyondLimits);
    EXPECT_EQ(outline.Document.DamageReason(), "too large for Zopra: its frames hold more than 1,000 pixels, the most Zopra reads");
    ASSERT_EQ(outline.FrameSizes.size(), 2u);
    EXPECT_EQ(outline.FrameSizes[1].Width, 40000);
    EXPECT_EQ(outline.FrameSizes[1].Height, 30000);
    // Three bytes are too few for a header, so this is a refusal and not a damaged file.
    EXPECT_FALSE(ReadGIFOutline(std::vector<uint8_t>{'G', 'I', 'F'}, outline));
}

TEST(Reader, EveryPrefixOfAFileReadsAsDamaged) {
    GifBuilder b;
    b.Screen(4, 4, kFour).Loop(2).Comment("x").Gce(0x05, 3, 2);
    b.Image(0, 0, 3, 2, std::vector<uint8_t>{0, 1, 2, 3, 2, 1}, 2, true);
    b.Image(1, 1, 2, 2, std::vector<uint8_t>{1, 1, 0, 0}, 2, false, kFour).Trailer();
    const auto& full = b.bytes;
    int16_t last = 0;
    // The loop stops one byte short of the whole file, which is read separately below as the one
    // length that is not damaged.
    for (size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        cGIF g;
        const bool ok = bool(g.LoadFromStream(std::span(full.data(), n)));
        // Six bytes are the header. From there on a cut file loads with whatever it holds and is
        // marked as damaged.
        EXPECT_EQ(ok, n >= 6);
        if (!ok) continue;
        EXPECT_TRUE(g.IsDamaged());
        // More bytes may add a frame but never take one away, so the count of each prefix is a
        // lower limit for the next.
        EXPECT_GE(g.FramesCount(), last);
        last = g.FramesCount();
    }
    cGIF g = Load(full);
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
    EXPECT_EQ(g.FramesCount(), 2);
}

TEST(Reader, ExtensionBlockSizes) {
    // The byte after the label is the block's size, and the reader must move on by it. In the size
    // 5 row 0x2C is the fifth data byte, not the start of an image. With size 3 the two delay
    // bytes are present, yet the incomplete block is ignored as a whole. With size 0 that byte is
    // also the terminator: reading one more would swallow the start of the image that follows.
    struct Case {
        const char* name;
        std::vector<uint8_t> ext;
        uint16_t delay;
        bool damaged;  // browsers refuse a graphic control block not of 4 bytes
    } cases[] = {
        {"size 4", {0x21, 0xF9, 4, 0, 7, 0, 0, 0}, 7, false},
        {"size 5: fields read, skipped by its size", {0x21, 0xF9, 5, 0, 7, 0, 0, 0x2C, 0}, 7, true},
        {"size 6 with a further sub-block", {0x21, 0xF9, 6, 0, 7, 0, 0, 0x21, 0x3B, 2, 0x2C, 0x2C, 0}, 7, true},
        {"size 3: fields ignored", {0x21, 0xF9, 3, 0, 7, 0, 0}, 0, true},
        {"size 0: the size byte ends the block", {0x21, 0xF9, 0}, 0, true},
        {"application block of size 0", {0x21, 0xFF, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b;
        const uint8_t px[] = {2, 3};
        b.Screen(2, 1, kFour).Bytes(c.ext).Image(0, 0, 2, 1, px).Trailer();
        cGIF g = Load(b.bytes);
        ASSERT_EQ(g.FramesCount(), 1);
        EXPECT_EQ(g.IsDamaged(), c.damaged) << g.DamageReason();
        EXPECT_EQ(g.FrameDelay(1), c.delay);
        // The right pixels show that the read resumed exactly at the image after the extension.
        EXPECT_EQ(test::Pixels(g.FrameDIBXOR(1)), (std::vector<uint8_t>{2, 3}));
    }
}

TEST(Reader, InterlacedAndUnsignedSizes) {
    std::vector<uint8_t> px;
    // Row y is {y, 9 - y}, so the ten rows all differ and a row put in the wrong place changes the
    // result.
    for (int y = 0; y < 10; ++y) px.insert(px.end(), {uint8_t(y), uint8_t(9 - y)});
    // One column of 65535 rows: the height is unsigned in the file.
    std::vector<uint8_t> tall(65535);
    // The values stay below 16 because the image is written with a minimum code size of 4. They
    // repeat every 16 rows as 0, 7, 14, 5 and so on.
    for (size_t i = 0; i < tall.size(); ++i) tall[i] = uint8_t(i * 7 % 16);
    GifBuilder b;
    b.Screen(2, 10).Image(0, 0, 2, 10, px, 4, true).Image(0, 0, 1, 65535, tall, 4).Trailer();
    cGIF g = Load(b.bytes);
    ASSERT_EQ(g.FramesCount(), 2);
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
    EXPECT_TRUE(g.FrameInterlaced(1));
    EXPECT_FALSE(g.FrameInterlaced(2));
    EXPECT_EQ(test::Pixels(g.FrameDIBXOR(1)), px);
    // Read as a signed 16-bit number this height would be -1.
    EXPECT_EQ(g.FrameDIBXOR(2).Height(), 65535);
    EXPECT_TRUE(test::Pixels(g.FrameDIBXOR(2)) == tall);
}

TEST(Reader, MaxPixelsCapsTheFramesOfARead) {
    GifBuilder b;
    const std::vector<uint8_t> px(64, 1);
    b.Screen(8, 8, kFour).Image(0, 0, 8, 8, px).Image(0, 0, 8, 8, px).Image(0, 0, 2, 2, px).Trailer();
    cGIF g;
    g.MaxPixels(100);
    ASSERT_TRUE(g.LoadFromStream(b.bytes));
    EXPECT_EQ(g.MaxPixels(), 100u);  // a setting: kept over reads
    ASSERT_EQ(g.FramesCount(), 3);
    // The second frame would bring the total to 128 pixels, over the limit of 100. It loses its
    // bitmap but stays in the count, and its pixels are not charged against the frames after it.
    EXPECT_EQ(g.Damage().Code, eError::BeyondLimits);
    EXPECT_TRUE(g.FrameDIBXOR(1).hDib());
    EXPECT_FALSE(g.FrameDIBXOR(2).hDib());
    EXPECT_TRUE(g.FrameDIBXOR(3).hDib());  // still fits: 64 + 4 pixels
    // 64 + 64 + 4 is exactly 132: a total equal to the limit is still allowed.
    g.MaxPixels(132);
    ASSERT_TRUE(g.LoadFromStream(b.bytes));
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
}

TEST(Reader, AtMost32767Frames) {
    GifBuilder b;
    b.Screen(1, 1, kFour);
    const uint8_t px[] = {1};
    // An empty header makes the builder produce a bare image block, which is then appended 32768
    // times, one more than a 16-bit signed frame number can reach.
    GifBuilder one("");
    one.Image(0, 0, 1, 1, px);
    for (int i = 0; i < 32768; ++i) b.Bytes(one.bytes);
    b.Trailer();
    cGIF g = Load(b.bytes);
    EXPECT_EQ(g.FramesCount(), 32767);
    EXPECT_TRUE(g.IsDamaged());
    EXPECT_EQ(g.Damage().Code, eError::BeyondLimits);
    EXPECT_EQ(g.DamageReason(), "too large for Zopra: more than 32,767 frames, the most Zopra reads");
    // Frames counts what a read holds and DeclaredFrames what the file contains. The difference of
    // one is how BeyondLimits can tell without decoding that the file is too large.
    const cGIFMeasure m = MeasureGIF(b.bytes, g.MaxPixels());
    EXPECT_EQ(m.Frames, 32767);
    EXPECT_EQ(m.DeclaredFrames, 32768u);
    EXPECT_EQ(BeyondLimits(m, g.MaxPixels()).Code, eError::BeyondLimits);
    // The last frame within the limit is complete; just the one after it is dropped.
    EXPECT_EQ(test::Pixels(g.FrameDIBXOR(32767)), std::vector<uint8_t>{1});
}

TEST(Reader, LoadFromFile) {
    test::TempDir dir;
    const auto bytes = TwoFrames().Trailer().bytes;
    {
        // Each stream is a temporary, closed at the end of its statement, so the files are on disk
        // before the first read. Opening alone is enough to create the empty one.
        std::ofstream(dir / "good.gif", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(dir / "empty.gif", std::ios::binary);
        // The text agrees with a header for five characters and fails at the sixth, a space
        // instead of "a".
        std::ofstream(dir / "text.gif") << "GIF89 is not a header";
    }
    std::filesystem::create_directory(dir / "folder.gif");
    cGIF g;
    ASSERT_EQ(g.LoadFromFile(dir / "good.gif").Text(), "");
    EXPECT_EQ(g.FramesCount(), 2);
    const std::pair<const char*, eError> cases[] = {{"missing.gif", eError::NoSuchFile},
                                                    {"empty.gif", eError::EmptyFile},
                                                    {"text.gif", eError::NotGIF},
                                                    {"folder.gif", eError::NotRegular}};
    for (const auto& [name, error] : cases) {
        SCOPED_TRACE(name);
        // The good file is loaded anew before each failure, so the zero counts below prove that
        // the failed read emptied the document.
        ASSERT_TRUE(g.LoadFromFile(dir / "good.gif"));
        const cStatus read = g.LoadFromFile(dir / name);
        EXPECT_EQ(read.Code(), error);
        EXPECT_FALSE(read.Text().empty());
        EXPECT_EQ(g.FramesCount(), 0);
        EXPECT_EQ(g.ScreenWidth(), 0);
    }
}

}  // namespace
}  // namespace zopra
