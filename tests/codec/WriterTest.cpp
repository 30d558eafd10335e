// Writing documents: the exact bytes and block order, table sizes and
// packed fields, frame ranges and delays, the loop extension, refusals, and
// the atomic file save.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GifTestUtil.h"
#include "cGIF.h"

namespace zopra {
namespace {

using test::GifBuilder;
using test::Rgb;
using test::WalkGif;

namespace fs = std::filesystem;

// Takes the half-open defaults to mean the whole document: a negative "to" becomes the frame
// count, while 0 is passed on as it is, so (1, 0) asks for an empty range. A save error is
// reported as a test failure but does not stop the caller, which then goes on with whatever bytes
// were produced.
std::vector<uint8_t> Save(const cGIF& g, int16_t from = 1, int16_t to = -1, uint16_t delay = 0) {
    std::vector<uint8_t> out;
    EXPECT_EQ(g.SaveToStream(out, from, to < 0 ? g.FramesCount() : to, delay).Text(), "");
    return out;
}

// Sets palette entry i of a 4-byte-per-entry palette.
void SetEntry(uint8_t* palette, int i, Rgb c) {
    // The palette in memory runs blue, green, red and a fourth byte that stays untouched here; the
    // file stores red first. Tests that set uneven colours therefore also check that the writer
    // swaps the order.
    palette[4 * i] = c.b;
    palette[4 * i + 1] = c.g;
    palette[4 * i + 2] = c.r;
}

// A document of frames w x 1 (widths given), all pixels 1, a global table
// of the given size whose every entry is grey.
cGIF Doc(std::vector<int32_t> widths, int16_t globalEntries = 4) {
    cGIF g;
    for (const int32_t w : widths) {
        // Frame numbers start at 1, so count + 1 appends at the end.
        const int16_t n = int16_t(g.FramesCount() + 1);
        g.FrameInsert(n, w, 1);
        std::fill(g.FrameDIBXOR(n).Row(0), g.FrameDIBXOR(n).Row(0) + w, uint8_t(1));
        // Frame n gets delay n, so a test can tell from the delay alone which frame it is looking
        // at.
        g.FrameDelay(n, uint16_t(n));
    }
    if (globalEntries > 0) {
        g.GlobalPaletteExists(true);
        g.GlobalPaletteEntries(globalEntries);
        // Fills room for 256 entries of 4 bytes, not just the entries in use.
        // TableSizesAndPackedFields needs the grey beyond the count to prove that the padding does
        // not come from the palette.
        std::fill(g.lpGlobalPalette(), g.lpGlobalPalette() + 1024, uint8_t(0x80));
    }
    return g;
}

// Pins the whole file byte for byte. No screen size, loop setting or pixel is set here, yet the
// output must have a 1 x 1 screen, a loop block with count 0 and a pixel of index 0.
TEST(Writer, ExactBytesOfAOneFrameDocument) {
    cGIF g;
    g.FrameInsert(1, 1, 1);
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(4);
    const Rgb colors[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (int i = 0; i < 4; ++i) SetEntry(g.lpGlobalPalette(), i, colors[i]);
    // In 0x91 the top bit announces a global table and the low three bits, 1, give its size as
    // 2^(1+1) = 4 entries. The image data has a minimum code size of 2, so codes are 3 bits wide:
    // clear 4, pixel 0, end 5. Packed from the lowest bit that is 4 + (0 << 3) + (5 << 6) = 0x144,
    // stored as the two bytes 0x44 0x01.
    const std::vector<uint8_t> want = GifBuilder()
                                          .ScreenPacked(1, 1, 0x91)
                                          .Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                                          .Loop(0)
                                          .Gce(0, 0, 0)
                                          .Bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x01})
                                          .Bytes({2, 2, 0x44, 0x01, 0})
                                          .Trailer()
                                          .bytes;
    EXPECT_EQ(Save(g), want);
}

// With no frames the file is just header, screen, table and trailer. The loop extension is
// switched on below and must still be left out, and the header stays 87a.
TEST(Writer, DocumentWithoutFrames) {
    cGIF g;
    g.ScreenWidth(300);
    g.ScreenHeight(2);
    g.ScreenBackgroundColorIndex(1);
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(2);
    SetEntry(g.lpGlobalPalette(), 1, {255, 0, 7});
    g.LoopExtension(true);
    // 0x80 is the table flag with size bits 0, which means 2 entries. Entry 0 was never set and is
    // expected as black.
    const auto want = GifBuilder("GIF87a").ScreenPacked(300, 2, 0x80, 1).Bytes({0, 0, 0, 255, 0, 7}).Trailer().bytes;
    EXPECT_EQ(Save(g, 1, 0), want);
    cGIF back;
    ASSERT_TRUE(back.LoadFromStream(want));
    EXPECT_EQ(back.FramesCount(), 0);
    EXPECT_FALSE(back.IsDamaged());
}

TEST(Writer, TableSizesAndPackedFields) {
    // One row per setting, with the packed bytes and sizes it must give. Tables are rounded up to
    // a power of two: 5 entries become 8, so 8 * 3 = 24 bytes and size bits 2. The minimum code
    // size follows the table but never drops below 2, even for 2 entries.
    struct Case {
        const char* name;
        std::function<void(cGIF&)> edit;  // on Doc({3}) with a 4-entry global table
        // Without a local table the image's low bits repeat the global table's size, for example
        // 0x07 beside 0xF7. With one, 0x80 marks the table, 0x40 interlacing and 0x20 sorting, so
        // 16 interlaced entries give 0x80 + 0x40 + 3 = 0xC3.
        uint8_t screenPacked, imagePacked, minCodeSize;
        size_t globalBytes, localBytes;
        uint8_t controlPacked, transparentIndex;
    } cases[] = {
        {"4 global entries", [](cGIF&) {}, 0x91, 0x01, 2, 12, 0, 0, 0},
        {"3 global entries", [](cGIF& g) { g.GlobalPaletteEntries(3); }, 0x91, 0x01, 2, 12, 0, 0, 0},
        {"2 global entries, sorted", [](cGIF& g) { g.GlobalPaletteEntries(2); g.GlobalPaletteSorted(true); },
         0x88, 0x00, 2, 6, 0, 0, 0},
        {"5 global entries", [](cGIF& g) { g.GlobalPaletteEntries(5); }, 0xA2, 0x02, 3, 24, 0, 0, 0},
        {"256 global entries", [](cGIF& g) { g.GlobalPaletteEntries(256); }, 0xF7, 0x07, 8, 768, 0, 0, 0},
        {"16 local entries", [](cGIF& g) { g.LocalPaletteUsed(1, true); g.LocalPaletteEntries(1, 16); },
         0x91, 0x83, 4, 12, 48, 0, 0},
        {"16 local entries, interlaced",
         [](cGIF& g) { g.LocalPaletteUsed(1, true); g.LocalPaletteEntries(1, 16); g.FrameInterlaced(1, true); },
         0x91, 0xC3, 4, 12, 48, 0, 0},
        {"2 local entries, sorted",
         [](cGIF& g) { g.LocalPaletteUsed(1, true); g.LocalPaletteEntries(1, 2); g.LocalPaletteSorted(1, true); },
         0x91, 0xA0, 2, 12, 6, 0, 0},
        {"local table without a global one",
         [](cGIF& g) { g.GlobalPaletteExists(false); g.LocalPaletteUsed(1, true); g.LocalPaletteEntries(1, 8); },
         0x00, 0x82, 3, 0, 24, 0, 0},
        {"disposal 2, transparency, user input",
         [](cGIF& g) {
             // The control byte is the disposal shifted left by 2, plus 2 for user input and 1 for
             // transparency: 8 + 2 + 1 = 0x0B. In the next case disposal 7 alone gives 7 << 2 =
             // 0x1C.
             g.FrameDisposalMethod(1, 2);
             g.FrameUseTransparentColor(1, true);
             g.FrameUserInput(1, true);
             g.FrameTransparentColorIndex(1, 3);
         },
         0x91, 0x01, 2, 12, 0, 0x0B, 3},
        {"index without transparency is written as 0",
         [](cGIF& g) { g.FrameTransparentColorIndex(1, 3); g.FrameDisposalMethod(1, 7); }, 0x91, 0x01, 2, 12, 0,
         0x1C, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF g = Doc({3});
        c.edit(g);
        const auto layout = WalkGif(Save(g));
        ASSERT_TRUE(layout.ok);
        EXPECT_EQ(layout.header, "GIF89a");
        EXPECT_EQ(layout.screen[4], c.screenPacked);
        EXPECT_EQ(layout.global.size(), c.globalBytes);
        ASSERT_EQ(test::BlockKinds(layout), "AGI");
        const auto& gce = layout.blocks[1];
        // The control block's body is the packed byte, two delay bytes and the transparent index,
        // hence positions 0 and 3.
        EXPECT_EQ(gce.head[0], c.controlPacked);
        EXPECT_EQ(gce.head[3], c.transparentIndex);
        const auto& img = layout.blocks[2];
        // Position 8 follows the four 16-bit values for left, top, width and height.
        EXPECT_EQ(img.head[8], c.imagePacked);
        EXPECT_EQ(img.minCodeSize, c.minCodeSize);
        EXPECT_EQ(img.table.size(), c.localBytes);
        // Entries at and past the count are written black whatever the palette holds.
        const int16_t entries = g.GlobalPaletteEntries();
        // With 5 entries the table has 24 bytes: 0 to 14 must be the grey from Doc, and 15 to 23
        // must be 0. Without a global table the loop does not run.
        for (size_t i = 0; i < layout.global.size(); ++i)
            EXPECT_EQ(layout.global[i], i < size_t(3 * entries) ? 0x80 : 0) << i;
    }
}

TEST(Writer, BlockOrderAndNoComments) {
    cGIF g = Doc({2, 3, 4});
    // Comments are added both to a frame and at the end, so that the block list below shows that
    // neither is written.
    g.FrameCommentAdd(2);
    g.TrailingCommentAdd();
    g.AnimationLoops(3);
    const auto bytes = Save(g);
    const auto layout = WalkGif(bytes);
    ASSERT_TRUE(layout.ok);
    EXPECT_TRUE(layout.atEnd);
    EXPECT_EQ(test::BlockKinds(layout), "AGIGIGI");
    const std::string ident = "NETSCAPE2.0";
    EXPECT_EQ(layout.blocks[0].head, std::vector<uint8_t>(ident.begin(), ident.end()));
    // The loop data is the sub-block id 1 followed by the count 3 as a 16-bit number, low byte
    // first.
    EXPECT_EQ(layout.blocks[0].data, (std::vector<uint8_t>{1, 3, 0}));
    // With the loop block at 0 and a control block before each image, the three images sit at 2, 4
    // and 6.
    for (const size_t i : {2u, 4u, 6u}) {
        // Every image's data is a chain of non-empty sub-blocks of at most 254 bytes.
        for (const uint8_t n : layout.blocks[i].subBlockSizes) {
            // A length of 0 would end the chain, so a reader would take the rest of the pixel data
            // for the next block.
            EXPECT_GT(n, 0);
            EXPECT_LE(n, 254);
        }
    }
}

TEST(Writer, FrameRangeAndDelay) {
    const cGIF g = Doc({1, 2, 3, 4, 5});
    // Delay 0 keeps each frame's own delay, and any other value replaces it in every frame
    // written. The range is inclusive and counts from 1.
    struct Case {
        int16_t from, to, delay;
        std::vector<int32_t> widths;
        // Delays are held signed here. The -2 passed to Save becomes 65534 in its unsigned
        // parameter and must come back as the same 16 bits, which read as -2 again.
        std::vector<int16_t> delays;
    } cases[] = {
        {1, 5, 0, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {1, 5, 15, {1, 2, 3, 4, 5}, {15, 15, 15, 15, 15}},
        {2, 3, 0, {2, 3}, {2, 3}},
        {5, 5, -2, {5}, {-2}},
        {3, 2, 0, {}, {}},  // empty range: still an animation file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " delay " << c.delay);
        const auto bytes = Save(g, c.from, c.to, c.delay);
        // The loop block comes first even for the empty range 3..2, because the document itself
        // has frames. DocumentWithoutFrames covers the opposite case.
        EXPECT_EQ(WalkGif(bytes).blocks.front().kind, 'A');
        cGIF back;
        ASSERT_TRUE(back.LoadFromStream(bytes));
        EXPECT_FALSE(back.IsDamaged()) << back.DamageReason();
        EXPECT_TRUE(back.LoopExtension());
        std::vector<int32_t> widths;
        std::vector<int16_t> delays;
        for (int16_t n = 1; n <= back.FramesCount(); ++n) {
            widths.push_back(back.FrameDIBXOR(n).Width());
            delays.push_back(back.FrameDelay(n));
        }
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(delays, c.delays);
    }
    // Saving changes nothing in the document.
    for (int16_t n = 1; n <= 5; ++n) EXPECT_EQ(g.FrameDelay(n), n);

    // Ranges that reach outside frames 1 to 5 are refused, unlike the empty range 3..2 above.
    // SaveToStream is called directly because the Save helper would turn the end -1 into 5 and
    // expects success.
    for (const auto& [from, to] : std::vector<std::pair<int16_t, int16_t>>{{0, 2}, {4, 6}, {-1, -1}, {6, 6}}) {
        SCOPED_TRACE(testing::Message() << from << ".." << to);
        std::vector<uint8_t> out;
        EXPECT_EQ(g.SaveToStream(out, from, to, 0).Code(), eError::CannotEncode);
    }
}

TEST(Writer, LoopExtensionOnlyWhereTheDocumentHadOne) {
    const uint8_t px[] = {1, 0};
    const std::vector<Rgb> two = {{0, 0, 0}, {255, 255, 255}};
    // Each make function builds a fresh document, and loop and loops are what both its first save
    // and the reread copy must show.
    struct Case {
        const char* name;
        std::function<cGIF()> make;
        bool loop;
        uint16_t loops;
    } cases[] = {
        {"read without one",
         [&] {
             cGIF g;
             g.LoadFromStream(GifBuilder().Screen(2, 1, two).Image(0, 0, 2, 1, px).Trailer().bytes);
             return g;
         },
         false, 0},
        {"read with one",
         [&] {
             cGIF g;
             g.LoadFromStream(GifBuilder().Screen(2, 1, two).Loop(7).Image(0, 0, 2, 1, px).Trailer().bytes);
             return g;
         },
         true, 7},
        {"built in memory", [] { return Doc({2}); }, true, 0},
        {"frames added to a read document without frames",
         [&] {
             cGIF g;
             // This file has neither frames nor a loop block. Inserting the first frame must make
             // the document count as a new animation, with a loop extension and count 0, instead
             // of keeping the "none" it was read with.
             g.LoadFromStream(GifBuilder().Screen(2, 1, two).Trailer().bytes);
             g.FrameInsert(1, 2, 1);
             return g;
         },
         true, 0},
        {"turned off", [] {
             cGIF g = Doc({2});
             g.LoopExtension(false);
             return g;
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cGIF g = c.make();
        const auto bytes = Save(g);
        const auto kinds = test::BlockKinds(WalkGif(bytes));
        // The source images have no control block of their own, yet an 89a file gets one for each
        // image, hence the G in both results.
        EXPECT_EQ(kinds, c.loop ? "AGI" : "GI");
        cGIF back;
        ASSERT_TRUE(back.LoadFromStream(bytes));
        EXPECT_EQ(back.LoopExtension(), c.loop);
        EXPECT_EQ(back.AnimationLoops(), c.loops);
        // And again: a file read without it never gains it.
        EXPECT_EQ(test::BlockKinds(WalkGif(Save(back))), kinds);
    }
}

// A document read as 87a stays 87a unless something written needs 89a
// that the file did not already have; anything else is written as 89a.
TEST(Writer, VersionAsReadUnlessTheOutputNeeds89a) {
    const uint8_t px[] = {1, 0};
    const std::vector<Rgb> two = {{0, 0, 0}, {255, 255, 255}};
    // Gives every case its own untouched 87a document, so an edit in one cannot raise the version
    // in the next.
    const auto read87a = [&] {
        cGIF g;
        EXPECT_TRUE(g.LoadFromStream(GifBuilder("GIF87a").Screen(2, 1, two).Image(0, 0, 2, 1, px).Trailer().bytes));
        EXPECT_EQ(g.Version(), eGIFVersion::GIF87a);
        return g;
    };
    struct Case {
        const char* name;
        // The edit changes the document before saving, whereas delay is passed to the save itself.
        // Both ways of setting a delay must lead to 89a.
        std::function<void(cGIF&)> edit;
        uint16_t delay;  // for every frame, when not 0
        const char* header;
        // As soon as the header is 89a the image gets its control block, even when that block
        // holds nothing but defaults, as in the last case. For the colour profile the A is the
        // profile's own block and not a loop.
        const char* kinds;
    } cases[] = {
        {"87a as read", [](cGIF&) {}, 0, "GIF87a", "I"},
        {"87a with a delay", [](cGIF& g) { g.FrameDelay(1, 5); }, 0, "GIF89a", "GI"},
        {"87a saved with a delay for every frame", [](cGIF&) {}, 7, "GIF89a", "GI"},
        {"87a with transparency", [](cGIF& g) { g.FrameUseTransparentColor(1, true); }, 0, "GIF89a", "GI"},
        {"87a with a disposal", [](cGIF& g) { g.FrameDisposalMethod(1, 2); }, 0, "GIF89a", "GI"},
        {"87a waiting for input", [](cGIF& g) { g.FrameUserInput(1, true); }, 0, "GIF89a", "GI"},
        {"87a with a loop extension", [](cGIF& g) { g.LoopExtension(true); }, 0, "GIF89a", "AGI"},
        {"87a with a colour profile", [](cGIF& g) { g.ColorProfile({1, 2}); }, 0, "GIF89a", "AGI"},
        {"89a as read", [](cGIF& g) { g.Version(eGIFVersion::GIF89a); }, 0, "GIF89a", "GI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF g = read87a();
        c.edit(g);
        const auto layout = WalkGif(Save(g, 1, -1, c.delay));
        EXPECT_EQ(layout.header, c.header);
        EXPECT_EQ(test::BlockKinds(layout), c.kinds);
    }
    // A file that says 87a but holds 89a's blocks (browsers honour them
    // and still size its canvas by frame 1) is written back so: a 89a
    // header would change how it plays. Frames whose block says nothing
    // go without one.
    const uint8_t three[] = {1, 0, 1, 0};
    // Frame 1 has a control block with disposal 1 (0x04) and delay 9, and frame 2 has none. The
    // saved order is therefore AGII, with no G before the second image.
    cGIF mixed;
    ASSERT_TRUE(mixed.LoadFromStream(GifBuilder("GIF87a")
                                         .Screen(4, 1, two)
                                         .Loop(0)
                                         .Gce(0x04, 9, 0)
                                         .Image(0, 0, 2, 1, px)
                                         .Image(0, 0, 4, 1, three)
                                         .Trailer()
                                         .bytes));
    EXPECT_TRUE(mixed.ExtensionsIn87a());
    const auto mixedLayout = WalkGif(Save(mixed));
    EXPECT_EQ(mixedLayout.header, "GIF87a");
    EXPECT_EQ(test::BlockKinds(mixedLayout), "AGII");
    // The flag depends on what the file held: a plain 87a file without extension blocks must not
    // set it.
    EXPECT_FALSE(read87a().ExtensionsIn87a());

    // Built in memory: 89a, whatever it holds.
    cGIF built = Doc({2});
    // Switching off the loop and clearing the delay leaves nothing that would need 89a, so the
    // header can only come from the document's own version.
    built.LoopExtension(false);
    built.FrameDelay(1, 0);
    EXPECT_EQ(WalkGif(Save(built)).header, "GIF89a");
}

// The loop extension's identifier and the ICC colour profile are written
// back as read, whatever the profile's length; other application
// extensions (XMP metadata) are not.
TEST(Writer, KeepsTheLoopIdentifierAndTheColourProfile) {
    const uint8_t px[] = {1, 0};
    const std::vector<Rgb> two = {{0, 0, 0}, {255, 255, 255}};
    // 300 bytes do not fit in one sub-block, which holds at most 255, so the profile has to be
    // joined on reading and split again on writing.
    std::vector<uint8_t> profile(300);
    // The value wraps at 256 and differs from byte to byte, so lost or shifted bytes would show in
    // the comparison.
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
    const uint8_t loop[] = {1, 4, 0};
    // The profile stands before the loop block here, but the writer puts the loop first, as the
    // checks on blocks 0 and 1 show. The XMP block must vanish without the file being taken for
    // damaged.
    const auto file = GifBuilder()
                          .Screen(2, 1, two)
                          .App("XMP DataXMP", std::vector<uint8_t>{'<', 'x', '/', '>'})
                          .App("ICCRGBG1012", profile)
                          .App("ANIMEXTS1.0", loop)
                          .Image(0, 0, 2, 1, px)
                          .Image(0, 0, 2, 1, px)
                          .Trailer()
                          .bytes;
    cGIF g;
    ASSERT_TRUE(g.LoadFromStream(file));
    EXPECT_FALSE(g.IsDamaged()) << g.DamageReason();
    EXPECT_EQ(g.LoopApplication(), eLoopApplication::AnimExts);
    EXPECT_EQ(g.ColorProfile(), profile);
    const auto layout = WalkGif(Save(g));
    ASSERT_EQ(test::BlockKinds(layout), "AAGIGI");
    const std::string animExts = "ANIMEXTS1.0", icc = "ICCRGBG1012";
    EXPECT_EQ(layout.blocks[0].head, std::vector<uint8_t>(animExts.begin(), animExts.end()));
    EXPECT_EQ(layout.blocks[0].data, std::vector<uint8_t>(loop, loop + 3));
    EXPECT_EQ(layout.blocks[1].head, std::vector<uint8_t>(icc.begin(), icc.end()));
    EXPECT_EQ(layout.blocks[1].data, profile);
    // 300 = 255 + 45: the profile uses full sub-blocks, unlike pixel data, which stops at 254.
    EXPECT_EQ(layout.blocks[1].subBlockSizes, (std::vector<uint8_t>{255, 45}));
    cGIF back;
    ASSERT_TRUE(back.LoadFromStream(Save(g)));
    EXPECT_EQ(back.LoopApplication(), eLoopApplication::AnimExts);
    EXPECT_EQ(back.AnimationLoops(), 4);
    EXPECT_EQ(back.ColorProfile(), profile);
}

TEST(Writer, RefusesWhatWouldMakeABrokenFile) {
    // A pixel is accepted as long as it lies below the clear code, which is 2 to the power of the
    // minimum code size, even if the table has fewer entries. So 2 entries allow pixels up to 3, 5
    // entries up to 7, and 16 entries up to 15. From the clear code on, a pixel would be read as a
    // control code.
    struct Case {
        const char* name;
        std::function<void(cGIF&)> edit;  // on Doc({2}) with a 4-entry global table
        bool ok;
    } cases[] = {
        {"pixel 3 of 2 entries: below the clear code 4", [](cGIF& g) {
             g.GlobalPaletteEntries(2);
             g.FrameDIBXOR(1).Row(0)[0] = 3;
         }, true},
        {"pixel 4 of 2 entries", [](cGIF& g) {
             g.GlobalPaletteEntries(2);
             g.FrameDIBXOR(1).Row(0)[1] = 4;
         }, false},
        {"pixel 7 of 5 entries", [](cGIF& g) {
             g.GlobalPaletteEntries(5);
             g.FrameDIBXOR(1).Row(0)[1] = 7;
         }, true},
        {"pixel 8 of 5 entries", [](cGIF& g) {
             g.GlobalPaletteEntries(5);
             g.FrameDIBXOR(1).Row(0)[1] = 8;
         }, false},
        {"pixel 16 of 16 local entries", [](cGIF& g) {
             g.LocalPaletteUsed(1, true);
             g.LocalPaletteEntries(1, 16);
             g.FrameDIBXOR(1).Row(0)[0] = 16;
         }, false},
        {"pixel 255 of 256 entries", [](cGIF& g) {
             g.GlobalPaletteEntries(256);
             g.FrameDIBXOR(1).Row(0)[0] = 255;
         }, true},
        {"257 global entries", [](cGIF& g) { g.GlobalPaletteEntries(257); }, false},
        {"300 local entries", [](cGIF& g) {
             g.LocalPaletteUsed(1, true);
             g.LocalPaletteEntries(1, 300);
         }, false},
        {"no table at all", [](cGIF& g) { g.GlobalPaletteExists(false); }, false},
        {"frame without a bitmap", [](cGIF& g) { g.FrameDIBXOR(1).Destroy(); }, false},
    };
    // The folder is shared by all cases, which is why each one removes its output at the end.
    // Otherwise a refused case would find the file of the case before it.
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF g = Doc({2});
        c.edit(g);
        std::vector<uint8_t> out;
        EXPECT_EQ(g.SaveToStream(out, 1, 1, 0).Code(), c.ok ? eError::None : eError::CannotEncode);
        const fs::path target = dir / "out.gif";
        // The file save must reach the same verdict as the stream save, and a refusal must leave
        // no file behind.
        EXPECT_EQ(bool(g.Save(target)), c.ok);
        EXPECT_EQ(fs::exists(target), c.ok);
        if (c.ok) {
            cGIF back;
            ASSERT_TRUE(back.LoadFromFile(target));
            EXPECT_FALSE(back.IsDamaged()) << back.DamageReason();
            // Indexes past the table's count, such as 3 with 2 entries, must come back unchanged
            // and not be clamped.
            EXPECT_EQ(test::Pixels(back.FrameDIBXOR(1)), test::Pixels(g.FrameDIBXOR(1)));
        }
        // Returns false without an error when a refused case left nothing to remove.
        fs::remove(target);
    }
}

// Everything a read gives, compared between two documents.
void ExpectSameDocument(const cGIF& a, const cGIF& b) {
    // Version, comments, loop identifier and colour profile are not compared here. An ASSERT that
    // fails in this function leaves only this function, so the caller carries on.
    EXPECT_EQ(a.ScreenWidth(), b.ScreenWidth());
    EXPECT_EQ(a.ScreenHeight(), b.ScreenHeight());
    EXPECT_EQ(a.ScreenBackgroundColorIndex(), b.ScreenBackgroundColorIndex());
    EXPECT_EQ(a.ScreenAspectByte(), b.ScreenAspectByte());
    EXPECT_EQ(a.AnimationLoops(), b.AnimationLoops());
    EXPECT_EQ(a.LoopExtension(), b.LoopExtension());
    EXPECT_EQ(a.GlobalPaletteExists(), b.GlobalPaletteExists());
    EXPECT_EQ(a.GlobalPaletteSorted(), b.GlobalPaletteSorted());
    EXPECT_EQ(a.GlobalPaletteEntries(), b.GlobalPaletteEntries());
    // Compares room for all 256 entries, so the unused part of the palette must also be equal
    // after a read, not just the entries that count.
    EXPECT_EQ(0, std::memcmp(a.lpGlobalPalette(), b.lpGlobalPalette(), 1024));
    ASSERT_EQ(a.FramesCount(), b.FramesCount());
    for (int16_t n = 1; n <= a.FramesCount(); ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        EXPECT_EQ(a.FrameLeft(n), b.FrameLeft(n));
        EXPECT_EQ(a.FrameTop(n), b.FrameTop(n));
        EXPECT_EQ(a.FrameDelay(n), b.FrameDelay(n));
        EXPECT_EQ(a.FrameDisposalMethod(n), b.FrameDisposalMethod(n));
        EXPECT_EQ(a.FrameUserInput(n), b.FrameUserInput(n));
        EXPECT_EQ(a.FrameUseTransparentColor(n), b.FrameUseTransparentColor(n));
        EXPECT_EQ(a.FrameTransparentColorIndex(n), b.FrameTransparentColorIndex(n));
        EXPECT_EQ(a.FrameInterlaced(n), b.FrameInterlaced(n));
        EXPECT_EQ(a.LocalPaletteUsed(n), b.LocalPaletteUsed(n));
        EXPECT_EQ(a.LocalPaletteSorted(n), b.LocalPaletteSorted(n));
        EXPECT_EQ(a.LocalPaletteEntries(n), b.LocalPaletteEntries(n));
        // Compared for frames without a local table too, so the pointer must be valid and the
        // contents equal there as well.
        EXPECT_EQ(0, std::memcmp(a.lpLocalPalette(n), b.lpLocalPalette(n), 1024));
        const cDib &xa = a.FrameDIBXOR(n), &xb = b.FrameDIBXOR(n);
        EXPECT_EQ(xa.Width(), xb.Width());
        EXPECT_EQ(xa.Height(), xb.Height());
        EXPECT_EQ(test::Pixels(xa), test::Pixels(xb));
        EXPECT_EQ(xa.ColorTable(), xb.ColorTable());
        const cDib &ma = a.FrameDIBAND(n), &mb = b.FrameDIBAND(n);
        // The masks must have equal sizes before the loops, which take their bounds from the first
        // one and use them on both.
        ASSERT_EQ(ma.Size(), mb.Size());
        for (int32_t y = 0; y < ma.Height(); ++y)
            for (int32_t x = 0; x < ma.Width(); ++x)
                ASSERT_EQ(ma.PixelColor(x, y), mb.PixelColor(x, y)) << x << "," << y;
    }
}

TEST(Writer, ReadSaveReadKeepsTheDocument) {
    const std::vector<Rgb> global = {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {40, 40, 40}};
    std::vector<Rgb> local;
    for (int i = 0; i < 8; ++i) local.push_back({uint8_t(i * 30), uint8_t(255 - i), uint8_t(i)});
    const auto px1 = test::RandomPixels(5 * 7, 4, 1, 2);
    const auto px2 = test::RandomPixels(6 * 3, 8, 2, 3);
    const auto px3 = test::RandomPixels(40 * 30, 4, 3, 9);
    // Mixes the features that must survive with those that are dropped. 0x05 is disposal 1 with
    // transparency. 0x0E is disposal 3 with user input but no transparency, so its index 9 is
    // saved as 0 and the documents match only if the reader drops it as well. Delay 65535 is the
    // largest that fits. The third image has no control block, and the raw bytes are a plain text
    // extension with no text.
    GifBuilder b;
    b.Screen(40, 30, global, /*sorted=*/true, /*bg=*/2, /*aspect=*/49)
        .Loop(3)
        .Comment("made for a test")
        .Gce(0x05, 10, 2)
        .Image(0, 0, 5, 7, px1, 2, /*interlaced=*/true)
        .App("XMP DataXMP", std::vector<uint8_t>{1, 2, 3})
        .Gce(0x0E, 65535, 9)
        .Image(3, 4, 6, 3, px2, 3, false, local, /*sorted=*/true)
        .Image(0, 0, 40, 30, px3)
        .Bytes({0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 1, 0, 0})
        .Trailer();
    cGIF first;
    ASSERT_TRUE(first.LoadFromStream(b.bytes));
    ASSERT_FALSE(first.IsDamaged()) << first.DamageReason();
    ASSERT_EQ(first.FramesCount(), 3);
    // Frame 1 is stored interlaced, and its pixels must still come back in the order in which they
    // were given to the builder.
    EXPECT_EQ(test::Pixels(first.FrameDIBXOR(1)), px1);

    const auto saved = Save(first);
    const auto layout = WalkGif(saved);
    ASSERT_TRUE(layout.ok);
    // The third frame came without a control block and now has one, which must not change what a
    // reader sees.
    EXPECT_EQ(test::BlockKinds(layout), "AGIGIGI");  // comments and other extensions are gone
    cGIF second;
    ASSERT_TRUE(second.LoadFromStream(saved));
    EXPECT_FALSE(second.IsDamaged()) << second.DamageReason();
    ExpectSameDocument(first, second);
    // Saving the reread document must give identical bytes: whatever the first save normalised,
    // such as dropped blocks and unused indexes, is stable from then on.
    EXPECT_EQ(Save(second), saved);
}

TEST(Writer, SaveReplacesTheTargetAtomically) {
    test::TempDir dir;
    const cGIF g = Doc({2, 3});
    const fs::path target = dir / "anim.gif";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    test::WriteBytes(target, old);
    // Read and write for the owner and read for the group is set on purpose, so that the check
    // below can tell kept permissions from those a newly created file happens to get.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_EQ(g.Save(target).Text(), "");
    EXPECT_EQ(test::ReadBytes(target), Save(g));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target must be the only entry, so no helper file may remain after a successful save.
    EXPECT_EQ(test::Entries(dir.Path()), std::vector<std::string>{"anim.gif"});

    // Writes only frame 2 over the longer file. Its own delay is 2, so reading 7 shows that the
    // argument was used, and a frame count of 1 shows that nothing of the old file is left.
    ASSERT_TRUE(g.Save(target, 2, 2, 7));
    cGIF back;
    ASSERT_TRUE(back.LoadFromFile(target));
    ASSERT_EQ(back.FramesCount(), 1);
    EXPECT_EQ(back.FrameDelay(1), 7);

    // A link keeps pointing at the file it names, which gets the new bytes.
    const fs::path link = dir / "link.gif";
    fs::create_symlink(target, link);
    ASSERT_TRUE(g.Save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    // The target held the one-frame file until now, so finding all frames in it proves that the
    // save went through the link.
    EXPECT_EQ(test::ReadBytes(target), Save(g));
}

TEST(Writer, FailedSaveLeavesTheTargetAlone) {
    test::TempDir dir;
    const fs::path target = dir / "keep.gif";
    const std::vector<uint8_t> old = {'G', 'I', 'F', '8', '9', 'a', 0};
    test::WriteBytes(target, old);
    // Saving below this path must fail because a plain file cannot hold other files.
    test::WriteBytes(dir / "plain-file", old);
    fs::create_directory(dir / "folder.gif");
    const cGIF g = Doc({2, 3});
    struct Case {
        const char* name;
        fs::path path;
        int16_t from, to;
    } cases[] = {
        {"frame range outside the document", target, 1, 3},
        {"folder that does not exist", dir / "missing" / "x.gif", 1, 2},
        {"parent is a file", dir / "plain-file" / "x.gif", 1, 2},
        {"target is a folder", dir / "folder.gif", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cStatus saved = g.Save(c.path, c.from, c.to, 0);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(saved.Text().empty());
        // The kept file is checked after every case, also where another path was the target.
        EXPECT_EQ(test::ReadBytes(target), old);
        // The full listing catches both a leftover helper file and a "missing" folder created
        // along the way. The folder that served as a target must also stay empty.
        EXPECT_EQ(test::Entries(dir.Path()), (std::vector<std::string>{"folder.gif", "keep.gif", "plain-file"}));
        EXPECT_TRUE(fs::is_empty(dir / "folder.gif"));
    }
}

}  // namespace
}  // namespace zopra
