// Frame masks, drawing frames onto true-colour pictures, and the animation
// step with its disposal methods.
#include <gtest/gtest.h>

#include <vector>

#include "GifTestUtil.h"
#include "cGIF.h"
#include "cGIFAnimator.h"

namespace zopra {
namespace {

constexpr uint32_t kRed = RGBColor(255, 0, 0);

void SetEntry(uint8_t* palette, int i, uint32_t rgb) {
    palette[4 * i] = uint8_t(rgb >> 16);
    palette[4 * i + 1] = uint8_t(rgb >> 8);
    palette[4 * i + 2] = uint8_t(rgb);
}

uint32_t EntryColor(const uint8_t* palette, int i) {
    return RGBColor(palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]);
}

// Adds a frame of w x h pixels at (left, top) with a local palette whose
// entry v has colour colors[v].
int16_t AddFrame(cGIF& g, uint16_t left, uint16_t top, int32_t w, int32_t h, const std::vector<uint8_t>& px,
                 const std::vector<uint32_t>& colors) {
    const int16_t n = int16_t(g.FramesCount() + 1);
    g.FrameInsert(n, w, h);
    g.FrameLeft(n, left);
    g.FrameTop(n, top);
    for (int32_t y = 0; y < h; ++y)
        std::copy(px.begin() + y * w, px.begin() + (y + 1) * w, g.FrameDIBXOR(n).Row(y));
    g.LocalPaletteUsed(n, true);
    g.LocalPaletteEntries(n, int16_t(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) SetEntry(g.lpLocalPalette(n), int(i), colors[i]);
    g.FrameMask(n, 0);
    return n;
}

void MakeTransparent(cGIF& g, int16_t n, uint8_t index) {
    g.FrameUseTransparentColor(n, true);
    g.FrameTransparentColorIndex(n, index);
    g.FrameMask(n, index);
}

// The colours of a picture, row after row.
std::vector<uint32_t> Colors(const cDib& d) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < d.Height(); ++y)
        for (int32_t x = 0; x < d.Width(); ++x) out.push_back(d.PixelColor(x, y));
    return out;
}

TEST(Compositing, FrameMaskOnAndOff) {
    cGIF g;
    const int16_t n = AddFrame(g, 0, 0, 9, 1, {5, 1, 5, 2, 0, 5, 5, 5, 5}, {0, 0, 0x00C8FF, 0, 0, 0x1E140A});
    g.FrameUseTransparentColor(n, true);
    g.FrameMask(n, 5);
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[0], 0xA7);
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[1], 0x80);
    EXPECT_EQ(EntryColor(g.FrameDIBXOR(n).ColorTable().data(), 5), 0u);
    EXPECT_EQ(EntryColor(g.lpLocalPalette(n), 5), 0x1E140Au);  // the document keeps the colour
    EXPECT_EQ(EntryColor(g.FrameDIBXOR(n).ColorTable().data(), 2), 0x00C8FFu);

    g.FrameMask(n, 2);  // the index given is the one masked
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[0], 0x10);
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[1], 0x00);
    EXPECT_EQ(EntryColor(g.FrameDIBXOR(n).ColorTable().data(), 5), 0x1E140Au);

    g.FrameUseTransparentColor(n, false);
    g.FrameMask(n, 5);
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[0], 0);
    EXPECT_EQ(g.FrameDIBAND(n).Row(0)[1], 0);
    EXPECT_EQ(EntryColor(g.FrameDIBXOR(n).ColorTable().data(), 5), 0x1E140Au);
}

// The mask marks exactly the pixels equal to the index, eight at a time and
// in the row's tail: every value beside every other (values either side of
// 0x80, runs of equal ones) against indices at the ends of the byte.
TEST(Compositing, FrameMaskMarksExactlyTheIndex) {
    constexpr int32_t w = 8 * 64 + 5;
    std::vector<uint8_t> px(size_t(w) * 2);
    for (size_t i = 0; i < px.size(); ++i) px[i] = i % 3 == 0 ? uint8_t(0x7F + i % 5) : uint8_t(i * 37 + i / 256);
    cGIF g;
    const int16_t n = AddFrame(g, 0, 0, w, 2, px, std::vector<uint32_t>(256, 0));
    g.FrameUseTransparentColor(n, true);
    for (const int index : {0, 1, 0x7E, 0x7F, 0x80, 0x81, 0xFE, 0xFF}) {
        SCOPED_TRACE(index);
        g.FrameMask(n, uint8_t(index));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool masked = (g.FrameDIBAND(n).Row(y)[x >> 3] >> (7 - (x & 7)) & 1) != 0;
                ASSERT_EQ(masked, px[size_t(y) * size_t(w) + size_t(x)] == index) << x << ", " << y;
            }
    }
}

// Draws frame n onto a 24-bit and a 32-bit picture of w x h filled with
// red, checks that both give the same colours, and returns them.
std::vector<uint32_t> Draw(const cGIF& g, int16_t n, int32_t w, int32_t h, int16_t left, int16_t top,
                           float scale, bool crop) {
    std::vector<uint32_t> result[2];
    for (const int bpp : {24, 32}) {
        cDib t;
        EXPECT_TRUE(t.Create(w, h, bpp));
        t.Cls(kRed);
        g.FrameDraw(t, n, left, top, scale, crop);
        result[bpp == 32] = Colors(t);
    }
    EXPECT_EQ(result[0], result[1]) << "24-bit and 32-bit pictures differ";
    return result[1];
}

TEST(Compositing, TransparentPixelsLeaveTheTarget) {
    cGIF g;
    // Entry 1 is black: a black pixel that is not transparent paints black.
    const int16_t n = AddFrame(g, 1, 1, 4, 2, {5, 1, 5, 2, 2, 5, 1, 5}, {0, 0, 0x326496, 0, 0, 0xFFFFFF});
    MakeTransparent(g, n, 5);
    const uint32_t c = 0x326496, R = kRed;
    const std::vector<uint32_t> want = {
        R, R, R, R, R, R,  //
        R, R, 0, R, c, R,  //
        R, c, R, 0, R, R,  //
    };
    EXPECT_EQ(Draw(g, n, 6, 3, 0, 0, 1.0f, false), want);

    // Without transparency the same frame paints every pixel.
    g.FrameUseTransparentColor(n, false);
    g.FrameMask(n, 5);
    const uint32_t W = 0xFFFFFF;
    const std::vector<uint32_t> opaque = {
        R, R, R, R, R, R,  //
        R, W, 0, W, c, R,  //
        R, c, W, 0, W, R,  //
    };
    EXPECT_EQ(Draw(g, n, 6, 3, 0, 0, 1.0f, false), opaque);
}

TEST(Compositing, ScreenCropAndScale) {
    // Pixel (x, y) of a frame has value x + 10 y; entry v is grey v + 1.
    std::vector<uint32_t> greys;
    for (int v = 0; v < 256; ++v) greys.push_back(uint32_t(v + 1) * 0x010101u);
    auto frame = [&](int w, int h) {
        std::vector<uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(uint8_t(x + 10 * y));
        return px;
    };
    struct Case {
        const char* name;
        uint16_t frameLeft, frameTop;
        int32_t fw, fh;
        int16_t left, top;
        float scale;
        bool crop;
        int32_t x, y, w, h;  // where the frame must land: pixel (x + i * scale, ...) shows source (i, j)
        int32_t drawnW, drawnH;  // size of the drawn part in source pixels
    } cases[] = {
        {"plain", 2, 1, 5, 3, 0, 0, 1.0f, false, 2, 1, 5, 3, 5, 3},
        {"origin moves it", 2, 1, 5, 3, 3, 2, 1.0f, true, 5, 3, 5, 3, 5, 3},
        {"cropped at the right and bottom edges", 8, 4, 5, 3, 0, 0, 1.0f, true, 8, 4, 5, 3, 2, 2},
        {"not cropped", 8, 4, 5, 3, 0, 0, 1.0f, false, 8, 4, 5, 3, 5, 3},
        {"outside the screen", 12, 0, 5, 3, 0, 0, 1.0f, true, 12, 0, 5, 3, 0, 0},
        {"doubled", 3, 4, 4, 3, 1, 2, 2.0f, false, 7, 10, 4, 3, 4, 3},
        {"doubled and cropped", 8, 4, 5, 3, 0, 0, 2.0f, true, 16, 8, 5, 3, 2, 2},
        {"partly left of the picture", 0, 0, 5, 3, -2, 0, 1.0f, false, -2, 0, 5, 3, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF g;
        const auto px = frame(c.fw, c.fh);
        g.FrameInsert(1, 10, 6);  // sets a 10 x 6 screen
        const int16_t n = AddFrame(g, c.frameLeft, c.frameTop, c.fw, c.fh, px, greys);
        const int32_t W = 30, H = 20;
        const auto pic = Draw(g, n, W, H, c.left, c.top, c.scale, c.crop);
        const int s = int(c.scale);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int32_t i = x - c.x, j = y - c.y;
                const bool in = i >= 0 && j >= 0 && i < c.drawnW * s && j < c.drawnH * s;
                const uint32_t want = in ? greys[size_t(i / s + 10 * (j / s))] : kRed;
                ASSERT_EQ(pic[size_t(y * W + x)], want) << x << "," << y;
            }
    }
}

TEST(Compositing, FractionalScaleRoundsHalfToEven) {
    cGIF g;
    const int16_t n = AddFrame(g, 0, 0, 3, 1, {0, 1, 2}, {0x111111, 0x222222, 0x333333});
    // 3 x 1.5 = 4.5 pixels wide: 4 are drawn; 1 x 1.5 = 1.5 rows: 2 are.
    const auto pic = Draw(g, n, 6, 3, 0, 0, 1.5f, false);
    for (const size_t row : {0u, 1u}) {
        SCOPED_TRACE(row);
        const uint32_t* p = pic.data() + 6 * row;
        EXPECT_EQ(p[0], 0x111111u);
        EXPECT_TRUE(p[1] == 0x222222u || p[2] == 0x222222u);
        EXPECT_EQ(p[3], 0x333333u);
        EXPECT_EQ(p[4], kRed);
    }
    EXPECT_EQ(pic[12], kRed);
}

TEST(Compositing, FramesWithoutBitmapsDrawNothing) {
    cGIF g;
    g.FrameInsert(1, 0, 0);
    EXPECT_EQ(Draw(g, 1, 2, 2, 0, 0, 1.0f, false), std::vector<uint32_t>(4, kRed));
}

// Screen 4 x 1, background (1, 2, 3). Colours: A, B, C, D; entry 4 transparent.
constexpr uint32_t A = 0x0000FF, B = 0x00FF00, C = 0xFF0000, D = 0x00FFFF, kBack = 0x030201;
const std::vector<uint32_t> kColors = {A, B, C, D, 0x090909};

cGIF Animation(uint8_t thirdDisposal) {
    cGIF g;
    const int16_t f1 = AddFrame(g, 0, 0, 4, 1, {0, 0, 0, 4}, kColors);
    MakeTransparent(g, f1, 4);
    g.FrameDisposalMethod(f1, 1);
    g.FrameDisposalMethod(AddFrame(g, 1, 0, 2, 1, {1, 1}, kColors), 2);
    g.FrameDisposalMethod(AddFrame(g, 0, 0, 1, 1, {2}, kColors), thirdDisposal);
    g.FrameDisposalMethod(AddFrame(g, 3, 0, 1, 1, {3}, kColors), 0);
    return g;
}

TEST(Compositing, AnimatorAppliesDisposals) {
    const uint32_t _ = kBack;
    const std::vector<std::vector<uint32_t>> want = {
        {A, A, A, _},  // frame 1, its transparent pixel shows the background
        {A, B, B, _},  // frame 2 over frame 1
        {C, _, _, _},  // frame 2's area went back to the background
        {A, _, _, D},  // frame 3 restored what was before it
        {A, A, A, _},  // frame 1 again, from a plain background
        {A, B, B, _},
    };
    // 3 and 4 restore the previous picture, as browsers play them.
    for (const uint8_t third : {uint8_t(3), uint8_t(4)}) {
        SCOPED_TRACE(int(third));
        const cGIF g = Animation(third);
        cGIFAnimator anim;
        ASSERT_TRUE(anim.Reset(g, kBack));
        EXPECT_EQ(anim.NextFrame(), 1);
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(anim.Step(g), int16_t(i % 4 + 1));
            EXPECT_EQ(Colors(anim.Display()), want[i]);
            EXPECT_EQ(anim.NextFrame(), int16_t((i + 1) % 4 + 1));
        }
    }
    // Disposal 1 on the third frame keeps it under the fourth, and so do
    // 5 to 7.
    for (const uint8_t third : {uint8_t(1), uint8_t(5), uint8_t(7)}) {
        SCOPED_TRACE(int(third));
        const cGIF keep = Animation(third);
        cGIFAnimator anim;
        ASSERT_TRUE(anim.Reset(keep, kBack));
        for (int i = 0; i < 4; ++i) anim.Step(keep);
        EXPECT_EQ(Colors(anim.Display()), (std::vector<uint32_t>{C, _, _, D}));
    }
}

TEST(Compositing, AnimatorWithoutAPicture) {
    cGIF empty;
    cGIFAnimator anim;
    EXPECT_FALSE(anim.Reset(empty, kBack));  // a 0 x 0 screen
    EXPECT_EQ(anim.Step(empty), 0);

    cGIF g = Animation(3);
    g.ScreenWidth(0);
    EXPECT_FALSE(anim.Reset(g, kBack));
    EXPECT_EQ(anim.Step(g), 1);  // counts on without drawing
    EXPECT_FALSE(anim.Display().hDib());
}

}  // namespace
}  // namespace zopra
