// cGIF as an editable document: frame list operations, index errors,
// screen properties, palette getters and CoverPixelValues.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GifTestUtil.h"
#include "cGIF.h"

namespace zopra {
namespace {

// Frames told apart by their widths.
std::vector<int32_t> Widths(const cGIF& g) {
    std::vector<int32_t> w;
    // Frame numbers start at 1 and run up to and including FramesCount.
    for (int16_t n = 1; n <= g.FramesCount(); ++n) w.push_back(g.FrameDIBXOR(n).Width());
    return w;
}

TEST(Document, NewDocumentIsEmpty) {
    cGIF g;
    EXPECT_EQ(g.FramesCount(), 0);
    EXPECT_EQ(g.ScreenWidth(), 0);
    EXPECT_EQ(g.ScreenHeight(), 0);
    EXPECT_EQ(g.AnimationLoops(), 0);
    EXPECT_FALSE(g.LoopExtension());
    EXPECT_FALSE(g.GlobalPaletteExists());
    EXPECT_EQ(g.GlobalPaletteEntries(), 0);
    EXPECT_FALSE(g.IsDamaged());
    EXPECT_THROW(g.FrameDelay(1), std::out_of_range);
}

TEST(Document, FrameInsertOrderAndScreenSize) {
    cGIF g;
    g.FrameInsert(1, 20, 10);
    EXPECT_EQ(g.FramesCount(), 1);
    EXPECT_EQ(g.ScreenWidth(), 20);
    EXPECT_EQ(g.ScreenHeight(), 10);
    EXPECT_TRUE(g.LoopExtension());  // built in memory: saved as an animation

    // These references are read only before the next FrameInsert changes the list.
    const cDib& x = g.FrameDIBXOR(1);
    const cDib& a = g.FrameDIBAND(1);
    EXPECT_EQ(x.BPP(), 8);
    EXPECT_EQ(a.BPP(), 1);
    EXPECT_EQ(a.Width(), 20);
    EXPECT_EQ(a.Height(), 10);
    EXPECT_EQ(test::Pixels(x), std::vector<uint8_t>(200, 0));
    std::vector<uint8_t> pal;
    a.GetPalette(pal);
    // In the mask's table, bit 0 is black and bit 1 is white.
    EXPECT_EQ(pal, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    x.GetPalette(pal);
    EXPECT_EQ(pal, std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(g.FrameLeft(1), 0);
    EXPECT_EQ(g.FrameDelay(1), 0);
    EXPECT_FALSE(g.FrameUseTransparentColor(1));
    EXPECT_FALSE(g.LocalPaletteUsed(1));
    EXPECT_EQ(g.LocalPaletteEntries(1), 0);

    // The delay marks this frame, so the checks after the insert can tell that its properties
    // moved along with its bitmap.
    g.FrameDelay(1, 42);
    g.FrameInsert(1, 5, 5);  // new blank frame first, the old one moves to 2
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{5, 20}));
    EXPECT_EQ(g.FrameDelay(2), 42);
    EXPECT_EQ(g.FrameDelay(1), 0);
    EXPECT_EQ(g.ScreenWidth(), 20);  // only the first frame sets the screen
    EXPECT_EQ(g.ScreenHeight(), 10);

    // From 5, 20 the list grows to 5, 20, 7, then 5, 3, 20, 7, and the last insert, at count + 1,
    // adds 11 at the end.
    g.FrameInsert(9, 7, 7);  // past the end: appended
    g.FrameInsert(2, 3, 3);
    g.FrameInsert(5, 11, 1);  // count + 1: appended
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{5, 3, 20, 7, 11}));
    EXPECT_THROW(g.FrameInsert(0, 1, 1), std::out_of_range);
    // The rejected insert at 0 added nothing, so the count stays at 5.
    EXPECT_EQ(g.FramesCount(), 5);

    // Bitmaps that cannot be made: the record is still added, without pixels.
    g.FrameInsert(1, 0, 4);
    EXPECT_EQ(g.FramesCount(), 6);
    EXPECT_FALSE(g.FrameDIBXOR(1).hDib());
}

TEST(Document, RemoveAndMoveSwapWholeRecords) {
    cGIF g;
    // Each record carries its number in three places (width, delay and local palette), so a move
    // that swaps only part of a record is noticed.
    for (int16_t i = 1; i <= 4; ++i) {
        g.FrameInsert(i, i, 1);
        g.FrameDelay(i, uint16_t(10 * i));
        g.lpLocalPalette(i)[0] = uint8_t(i);
    }
    // Only this frame has a comment, which has to travel with it when it moves to position 1.
    g.FrameCommentAdd(2);
    g.FrameMoveUp(2);
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{2, 1, 3, 4}));
    EXPECT_EQ(g.FrameDelay(1), 20);
    EXPECT_EQ(g.lpLocalPalette(1)[0], 2);
    EXPECT_EQ(g.FrameCommentCount(1), 1u);
    // Moving frame 1 down undoes the move up and restores the starting order.
    g.FrameMoveDown(1);
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{1, 2, 3, 4}));
    g.FrameMoveDown(3);
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{1, 2, 4, 3}));
    EXPECT_EQ(g.FrameDelay(4), 30);

    g.FrameRemove(2);
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{1, 4, 3}));
    // The former frame 4, with delay 40, had been moved to position 3 and slides to 2 once frame 2
    // is gone.
    EXPECT_EQ(g.FrameDelay(2), 40);

    g.GlobalPaletteExists(true);
    g.lpGlobalPalette()[5] = 77;
    // Removing number 1 three times empties the list, because the remaining frames are renumbered
    // after each removal.
    g.FrameRemove(1);
    g.FrameRemove(1);
    g.FrameRemove(1);
    EXPECT_EQ(g.FramesCount(), 0);
    EXPECT_EQ(g.ScreenWidth(), 1);  // the rest of the document stays
    EXPECT_EQ(g.lpGlobalPalette()[5], 77);
    EXPECT_THROW(g.FrameRemove(1), std::out_of_range);
}

TEST(Document, BadFrameNumbersThrowAndChangeNothing) {
    cGIF g;
    for (int16_t i = 1; i <= 3; ++i) g.FrameInsert(i, i, 1);
    g.FrameDelay(2, 9);
    using Op = std::function<void(cGIF&, int16_t)>;
    // Each entry runs one call with the given frame number. The other arguments are valid, so the
    // frame number is what makes the call throw.
    const std::vector<std::pair<std::string, Op>> ops = {
        {"FrameDelay", [](cGIF& d, int16_t n) { d.FrameDelay(n); }},
        {"FrameDelay set", [](cGIF& d, int16_t n) { d.FrameDelay(n, 1); }},
        {"FrameLeft set", [](cGIF& d, int16_t n) { d.FrameLeft(n, 1); }},
        {"FrameDIBXOR", [](cGIF& d, int16_t n) { d.FrameDIBXOR(n); }},
        {"FrameDIBAND", [](cGIF& d, int16_t n) { d.FrameDIBAND(n); }},
        {"LocalPaletteRGBEntry", [](cGIF& d, int16_t n) { d.LocalPaletteRGBEntry(n, 0); }},
        {"LocalPaletteEntries set", [](cGIF& d, int16_t n) { d.LocalPaletteEntries(n, 2); }},
        {"FrameRemove", [](cGIF& d, int16_t n) { d.FrameRemove(n); }},
        {"FrameMask", [](cGIF& d, int16_t n) { d.FrameMask(n, 0); }},
        {"FrameCommentAdd", [](cGIF& d, int16_t n) { d.FrameCommentAdd(n); }},
        {"FrameDraw", [](cGIF& d, int16_t n) {
             cDib t;
             // FrameDraw gets a real 32-bit target, so the exception cannot be blamed on an empty
             // bitmap.
             t.Create(4, 4, 32);
             d.FrameDraw(t, n, 0, 0, 1.0f, false);
         }},
    };
    for (const auto& [name, op] : ops) {
        // Tries 0, since numbering starts at 1, then a negative number, one past the 3 frames, and
        // the lowest 16-bit value, where subtracting 1 leaves the range of int16_t.
        for (const int16_t n : {int16_t(0), int16_t(-1), int16_t(4), int16_t(INT16_MIN)}) {
            SCOPED_TRACE(name + " " + std::to_string(n));
            EXPECT_THROW(op(g, n), std::out_of_range);
            // The same document serves all the calls, so a change made by one before it threw
            // would show here.
            EXPECT_EQ(Widths(g), (std::vector<int32_t>{1, 2, 3}));
            EXPECT_EQ(g.FrameDelay(2), 9);
        }
    }
    // Moves that would leave the list.
    EXPECT_THROW(g.FrameMoveUp(1), std::out_of_range);
    // Frame 4 does not exist although its upper neighbour 3 does, so both positions of a swap need
    // checking. MoveDown(0) is the mirror case.
    EXPECT_THROW(g.FrameMoveUp(4), std::out_of_range);
    EXPECT_THROW(g.FrameMoveDown(3), std::out_of_range);
    EXPECT_THROW(g.FrameMoveDown(0), std::out_of_range);
    EXPECT_EQ(Widths(g), (std::vector<int32_t>{1, 2, 3}));
}

TEST(Document, PixelAspectRatio) {
    struct Case {
        // The stored byte is ratio * 64 - 15, rounded with halves going to even. A ratio of 1
        // gives 49, and (49 + 15) / 64 gives 1 back.
        float ratio;
        uint8_t byte;
    } cases[] = {
        {1.0f, 49},
        {0.234375f, 0},        // (0 + 15) / 64
        {4.21875f, 255},       // (255 + 15) / 64
        {64.5f / 64, 50},      // 49.5 rounds to the even 50
        {65.5f / 64, 50},      // 50.5 rounds to the even 50
        {14.5f / 64, 0},       // -0.5 rounds to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        cGIF g;
        g.ScreenPixelAspectRatio(c.ratio);
        EXPECT_EQ(g.ScreenAspectByte(), c.byte);
        // Reading returns the ratio of the stored byte, not the value that was set: 64.5 / 64 is
        // stored as 50 and comes back as 65 / 64.
        EXPECT_FLOAT_EQ(g.ScreenPixelAspectRatio(), (float(c.byte) + 15) / 64);
    }
    cGIF g;
    g.ScreenPixelAspectRatio(2.0f);
    const uint8_t before = g.ScreenAspectByte();
    // 4.3 would need 260.2 and 0.2 would need -2.2, both outside a byte. NaN compares false with
    // everything, so a range check has to be written so that it rejects it too.
    for (const float bad : {4.3f, 0.2f, -1.0f, 1000.0f, std::nanf("")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(g.ScreenPixelAspectRatio(bad), std::overflow_error);
        EXPECT_EQ(g.ScreenAspectByte(), before);
    }
}

TEST(Document, PaletteEntryGetters) {
    cGIF g;
    uint8_t* gp = g.lpGlobalPalette();
    gp[4 * 3 + 0] = 0x30;  // blue
    gp[4 * 3 + 1] = 0x20;  // green
    gp[4 * 3 + 2] = 0x10;  // red
    // The bytes are already stored, but the getter returns 0 until the global palette is switched
    // on.
    EXPECT_EQ(g.GlobalPaletteRGBEntry(3), 0u);  // no global palette
    g.GlobalPaletteExists(true);
    // Blue goes to the high byte and red to the low one: 0x30, 0x20, 0x10 become 0x302010.
    EXPECT_EQ(g.GlobalPaletteRGBEntry(3), 0x302010u);
    EXPECT_EQ(g.GlobalPaletteRGBEntry(4), 0u);

    g.FrameInsert(1, 1, 1);
    uint8_t* lp = g.lpLocalPalette(1);
    // Entry 255 is the last in the 1024-byte table. Its green byte stays 0, hence the 00 in the
    // middle of 0xCC00AA.
    lp[4 * 255 + 0] = 0xCC;
    lp[4 * 255 + 2] = 0xAA;
    EXPECT_FALSE(g.LocalPaletteUsed(1));
    EXPECT_EQ(g.LocalPaletteRGBEntry(1, 255), 0xCC00AAu);  // stored colour, used or not
}

// One frame of w x 1 pixels with the given values.
void AddFrame(cGIF& g, const std::vector<uint8_t>& px) {
    // One past the count appends. px needs at least one value, since a width of 0 would leave the
    // frame without a bitmap to copy into.
    const int16_t n = int16_t(g.FramesCount() + 1);
    g.FrameInsert(n, int32_t(px.size()), 1);
    std::copy(px.begin(), px.end(), g.FrameDIBXOR(n).Row(0));
}

TEST(Document, CoverPixelValuesRaisesEntryCounts) {
    cGIF g;
    AddFrame(g, {0, 6, 2});  // local table of 3 entries
    AddFrame(g, {1, 9});     // no table at all
    AddFrame(g, {3});
    AddFrame(g, {4, 0});  // local table of 4 entries: one short
    AddFrame(g, {3, 0});  // local table of 4 entries: enough
    g.LocalPaletteUsed(1, true);
    g.LocalPaletteEntries(1, 3);
    for (const int16_t n : {int16_t(4), int16_t(5)}) {
        g.LocalPaletteUsed(n, true);
        g.LocalPaletteEntries(n, 4);
    }
    // Fills all 256 entries, including those beyond the count of 3, so the test can see that newly
    // counted entries are reset to black.
    std::fill(g.lpLocalPalette(1), g.lpLocalPalette(1) + 1024, uint8_t(0x55));
    std::vector<uint8_t> out;
    // Saving is refused while pixels point past their table: frame 1 uses value 6 with 3 entries,
    // and frame 2 has no table at all.
    EXPECT_FALSE(g.SaveToStream(out, 1, 5, 0));

    g.CoverPixelValues();
    // A table needs its highest pixel value plus one: frame 1 reaches 6 and gets 7, and frame 4
    // reaches 4 and gets 5. Frame 5 reaches 3 and keeps its 4.
    EXPECT_EQ(g.LocalPaletteEntries(1), 7);
    for (int i = 0; i < 3 * 4; ++i) EXPECT_EQ(g.lpLocalPalette(1)[i], 0x55) << i;   // kept
    for (int i = 3 * 4; i < 7 * 4; ++i) EXPECT_EQ(g.lpLocalPalette(1)[i], 0) << i;  // new: black
    EXPECT_TRUE(g.GlobalPaletteExists());
    // Frames 2 and 3 have no local table, so they share the global one, which has to cover their
    // highest value, 9.
    EXPECT_EQ(g.GlobalPaletteEntries(), 10);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(g.lpGlobalPalette()[i], 0) << i;
    // A frame without its own table reports the count of the global one.
    EXPECT_EQ(g.LocalPaletteEntries(2), 10);
    EXPECT_EQ(g.LocalPaletteEntries(3), 10);
    EXPECT_EQ(g.LocalPaletteEntries(4), 5);
    EXPECT_EQ(g.LocalPaletteEntries(5), 4);
    ASSERT_TRUE(g.SaveToStream(out, 1, 5, 0));

    // The document reads back with the same pixels.
    cGIF back;
    ASSERT_TRUE(back.LoadFromStream(out));
    EXPECT_FALSE(back.IsDamaged()) << back.DamageReason();
    EXPECT_EQ(test::Pixels(back.FrameDIBXOR(2)), (std::vector<uint8_t>{1, 9}));

    // Counts that already cover the pixels stay as they are.
    cGIF h;
    AddFrame(h, {1});
    h.GlobalPaletteExists(true);
    // Pixel value 1 needs only 2 entries, so a count of 4 shows that CoverPixelValues never lowers
    // it here.
    h.GlobalPaletteEntries(4);
    // Byte 12 is the blue byte of entry 3, the last one counted, and it must not be cleared.
    h.lpGlobalPalette()[12] = 9;
    h.CoverPixelValues();
    EXPECT_EQ(h.GlobalPaletteEntries(), 4);
    EXPECT_EQ(h.lpGlobalPalette()[12], 9);
}

}  // namespace
}  // namespace zopra
