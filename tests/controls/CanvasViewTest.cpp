// The view behind both canvas controls: layout at a zoom and fitted, the
// scroll position kept across layouts, panning with the hand, the cursor,
// the picture pixel under the pointer and what a paint draws, which must be
// that pixel at every zoom and device pixel ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cCanvasView.h"
#include "cDib.h"

namespace zopra::test {
namespace {

using Cursor = cCanvasView::CursorKind;

struct Canvas {
    int32_t x, y, w, h;
    bool operator==(const Canvas&) const = default;
};

Canvas CanvasOf(const cCanvasView& v) { return {v.CanvasX(), v.CanvasY(), v.CanvasW(), v.CanvasH()}; }

std::ostream& operator<<(std::ostream& os, const Canvas& c) {
    return os << "(" << c.x << ", " << c.y << ") " << c.w << " x " << c.h;
}

TEST(CanvasView, ZoomedPicturesAreCentredOrScroll) {
    struct Case {
        int32_t imageW, imageH, controlW, controlH, zoom;
        Canvas canvas;
        double maxX, maxY;
        Cursor cursor;
    } cases[] = {
        {100, 80, 345, 321, 1, {122, 120, 100, 80}, 0, 0, Cursor::Arrow},
        {100, 80, 300, 200, 1, {100, 60, 100, 80}, 0, 0, Cursor::Arrow},
        {100, 80, 345, 321, 5, {0, 0, 345, 321}, 155, 79, Cursor::HandOver},
        {100, 80, 300, 200, 4, {0, 0, 300, 200}, 100, 120, Cursor::HandOver},
        // Scrolls across only; centred down.
        {100, 20, 300, 200, 4, {0, 60, 300, 80}, 100, 0, Cursor::HandOver},
        // Zoom 0 is zoom 1; a control of no size shows a canvas of none.
        {100, 80, 300, 200, 0, {100, 60, 100, 80}, 0, 0, Cursor::Arrow},
        {100, 80, 0, -5, 2, {0, 0, 0, 0}, 200, 160, Cursor::HandOver},
    };
    for (const Case& c : cases) {
        cCanvasView v;
        v.Zoom(c.zoom);
        ASSERT_TRUE(v.Layout(c.controlW, c.controlH, c.imageW, c.imageH));
        SCOPED_TRACE(testing::Message() << c.imageW << "x" << c.imageH << " zoom " << c.zoom);
        EXPECT_EQ(v.Zoom(), std::max(c.zoom, 1));
        EXPECT_EQ(CanvasOf(v), c.canvas);
        EXPECT_EQ(v.MaxScrollX(), c.maxX);
        EXPECT_EQ(v.MaxScrollY(), c.maxY);
        // The first layout shows the middle.
        EXPECT_EQ(v.ScrollX(), c.maxX / 2);
        EXPECT_EQ(v.ScrollY(), c.maxY / 2);
        EXPECT_EQ(v.Cursor(), c.cursor);
    }
    // A zoomed picture beyond 32-bit sizes scrolls to its far edge.
    cCanvasView v;
    v.Zoom(60000);
    v.Layout(100, 100, 60000, 1);
    EXPECT_EQ(v.MaxScrollX(), 60000.0 * 60000 - 100);
    EXPECT_EQ(v.MaxScrollY(), 59900);
    v.MouseDown(true, 0, 0);
    v.MouseMove(-1e10, 0);
    EXPECT_EQ(v.ImageX(99.5), 59999);
    // Without a picture nothing shows.
    EXPECT_FALSE(v.Layout(300, 200, 0, 80));
    EXPECT_FALSE(v.HasImage());
    EXPECT_EQ(CanvasOf(v), (Canvas{0, 0, 0, 0}));
    EXPECT_EQ(v.ImageX(50), 0);
    EXPECT_EQ(v.DeviceW(1), 0);
}

TEST(CanvasView, FitShrinksLargePicturesOnlyAndNeverScrolls) {
    struct Case {
        int32_t imageW, imageH, controlW, controlH;
        Canvas canvas;
    } cases[] = {
        {400, 200, 100, 100, {0, 25, 100, 50}},
        {600, 400, 300, 200, {0, 0, 300, 200}},
        {200, 400, 100, 100, {25, 0, 50, 100}},
        {60, 40, 100, 100, {20, 30, 60, 40}},  // never enlarged
        {100, 100, 100, 100, {0, 0, 100, 100}},
        {1000, 1, 100, 100, {0, 49, 100, 1}},  // keeps a line of pixels
        {50, 50, 0, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        cCanvasView v;
        v.FitMode(true);
        v.Zoom(4);  // no part in fit mode
        ASSERT_TRUE(v.Layout(c.controlW, c.controlH, c.imageW, c.imageH));
        EXPECT_EQ(CanvasOf(v), c.canvas) << c.imageW << "x" << c.imageH;
        EXPECT_FALSE(v.CanScroll());
        EXPECT_EQ(v.Cursor(), Cursor::Arrow);
        v.MouseDown(true, 10, 10);
        EXPECT_FALSE(v.MouseMove(0, 0));
        EXPECT_EQ(v.Cursor(), Cursor::Arrow);
    }
}

TEST(CanvasView, LayoutsKeepTheRelativeScrollPosition) {
    cCanvasView v;
    v.Zoom(5);
    v.Layout(345, 321, 100, 80);
    // Zoom 10 keeps the middle in the middle.
    v.Zoom(10);
    v.Layout(345, 321, 100, 80);
    EXPECT_EQ(v.MaxScrollX(), 655);
    EXPECT_EQ(v.ScrollX(), 327.5);
    EXPECT_EQ(v.ScrollY(), 239.5);
    // A quarter of the way across stays a quarter of the way across, in a
    // larger control too.
    v.MouseDown(true, 0, 0);
    v.MouseMove(327.5 - 655 / 4.0, 0);
    v.MouseUp();
    v.Layout(445, 321, 100, 80);
    EXPECT_EQ(v.ScrollX(), 555 / 4.0);
    // Fit mode shows no scrolling but keeps the position for when it ends.
    v.FitMode(true);
    v.Layout(445, 321, 100, 80);
    EXPECT_EQ(v.ScrollX(), 0);
    v.FitMode(false);
    v.Layout(445, 321, 100, 80);
    EXPECT_EQ(v.ScrollX(), 555 / 4.0);
    // At zoom 1 nothing scrolls; zoomed again, the picture starts centred.
    v.Zoom(1);
    v.Layout(445, 321, 100, 80);
    EXPECT_EQ(v.ScrollX(), 0);
    EXPECT_EQ(v.Cursor(), Cursor::Arrow);
    v.Zoom(10);
    v.MouseDown(true, 0, 0);
    v.Layout(445, 321, 100, 80);
    v.MouseMove(1000, 0);  // to the left edge
    EXPECT_EQ(v.ScrollX(), 0);
    // A picture after none starts centred too.
    v.Layout(445, 321, 0, 0);
    v.Layout(445, 321, 100, 80);
    EXPECT_EQ(v.ScrollX(), 555 / 2.0);
}

TEST(CanvasView, TheHandPansWithinThePictureInPanModeOnly) {
    cCanvasView v;
    v.Zoom(4);
    v.Layout(300, 200, 100, 80);  // scroll offsets 50 and 60 of 100 and 120
    EXPECT_EQ(v.Cursor(), Cursor::HandOver);
    v.MouseDown(true, 100, 100);
    EXPECT_TRUE(v.Dragging());
    EXPECT_EQ(v.Cursor(), Cursor::HandCatch);
    struct Step {
        double x, y;
        bool scrolled;
        double scrollX, scrollY;
    } steps[] = {
        {90, 100, true, 60, 60},      // the picture moves with the pointer
        {89.5, 99.5, true, 60.5, 60.5},  // by half a pixel on a screen of ratio 2
        {-500, 100, true, 100, 60},   // stops at the edges
        {-600, 100, false, 100, 60},
        {1000, -1000, true, 0, 120},
        {1100, -1100, false, 0, 120},
        {1050, -1100, true, 50, 120},  // back at once when the pointer turns
    };
    for (const Step& s : steps) {
        EXPECT_EQ(v.MouseMove(s.x, s.y), s.scrolled) << s.x;
        EXPECT_EQ(v.ScrollX(), s.scrollX) << s.x;
        EXPECT_EQ(v.ScrollY(), s.scrollY) << s.x;
    }
    v.MouseUp();
    EXPECT_EQ(v.Cursor(), Cursor::HandOver);
    EXPECT_FALSE(v.MouseMove(0, 0));  // no button: no panning

    // Another button, or the left one with another, does not pan.
    v.MouseDown(false, 100, 100);
    EXPECT_FALSE(v.MouseMove(50, 50));
    EXPECT_EQ(v.Cursor(), Cursor::HandOver);

    // A work mode shows the tool cursor and never pans.
    v.WorkMode(1);
    EXPECT_EQ(v.Cursor(), Cursor::Tool);
    v.MouseDown(true, 100, 100);
    EXPECT_FALSE(v.MouseMove(50, 50));
    EXPECT_EQ(v.ScrollX(), 50);
    EXPECT_EQ(v.Cursor(), Cursor::Tool);
}

TEST(CanvasView, ScrollBarsTakeTheirRoomWhereThePictureScrolls) {
    constexpr int32_t kBar = 15;
    struct Case {
        const char* what;
        int32_t imageW, imageH, zoom;
        bool fit;
        bool barX, barY;
        Canvas canvas;
        double maxX, maxY;
    } cases[] = {
        {"fits", 100, 80, 1, false, false, false, {100, 60, 100, 80}, 0, 0},
        {"both ways", 100, 80, 4, false, true, true, {0, 0, 285, 185}, 115, 135},
        {"across only", 100, 20, 4, false, true, false, {0, 52, 300, 80}, 100, 0},
        {"down only", 50, 80, 4, false, false, true, {42, 0, 200, 200}, 0, 120},
        // 290 wide fits 300, but not the 285 a vertical bar leaves.
        {"one bar makes the other", 145, 110, 2, false, true, true, {0, 0, 285, 185}, 5, 35},
        {"almost both, but neither", 150, 100, 2, false, false, false, {0, 0, 300, 200}, 0, 0},
        {"fitted: none", 1000, 800, 4, true, false, false, {25, 0, 250, 200}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cCanvasView v;
        v.Zoom(c.zoom);
        v.FitMode(c.fit);
        ASSERT_TRUE(v.Layout(300, 200, c.imageW, c.imageH, kBar));
        EXPECT_EQ(v.BarX(), c.barX);
        EXPECT_EQ(v.BarY(), c.barY);
        EXPECT_EQ(CanvasOf(v), c.canvas);
        EXPECT_EQ(v.MaxScrollX(), c.maxX);
        EXPECT_EQ(v.MaxScrollY(), c.maxY);
    }
    // Without room for bars, and without a picture, there are none.
    cCanvasView v;
    v.Zoom(4);
    v.Layout(300, 200, 100, 80);
    EXPECT_FALSE(v.BarX() || v.BarY());
    v.Layout(300, 200, 100, 80, kBar);
    EXPECT_TRUE(v.BarX() && v.BarY());
    v.Layout(300, 200, 0, 0, kBar);
    EXPECT_FALSE(v.BarX() || v.BarY());
}

TEST(CanvasView, BarsWheelAndArrowKeysScrollWithinThePicture) {
    cCanvasView v;
    v.Zoom(3);
    v.Layout(300, 200, 200, 100);  // largest offsets 300 and 100, at 150 and 50
    EXPECT_EQ(v.LineStep(), 21);   // 20 pixels in whole picture pixels
    enum Kind { To, By, Keys, WheelTurn, WheelShift };
    struct Move {
        Kind kind;
        double a, b;
        bool moved;
        double x, y;
    } moves[] = {
        {To, 10, 20, true, 10, 20},
        {To, 10, 20, false, 10, 20},
        {To, -5, 1000, true, 0, 100},  // kept within the picture
        {By, 12.5, -30, true, 12.5, 70},
        {Keys, 1, 0, true, 33.5, 70},  // right arrow
        {Keys, 0, -1, true, 33.5, 49},  // up arrow
        {Keys, -2, 0, true, 0, 49},     // left twice, stopped at the edge
        {Keys, -1, 0, false, 0, 49},
        {WheelTurn, 0, -120, true, 0, 100},  // a notch towards the user: 3 steps down, to the bottom
        {WheelTurn, 0, 120, true, 0, 37},
        {WheelTurn, 0, 40, true, 0, 16},      // a third of a notch (a touchpad)
        {WheelShift, 0, -120, true, 63, 16},  // with Shift: across
        {WheelShift, -240, 0, true, 189, 16},  // a tilted wheel stays across
        {WheelTurn, -120, 0, true, 252, 16},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << int(m.kind) << ": " << m.a << ", " << m.b);
        bool moved = false;
        switch (m.kind) {
            case To: moved = v.ScrollTo(m.a, m.b); break;
            case By: moved = v.ScrollBy(m.a, m.b); break;
            case Keys: moved = v.Step(int32_t(m.a), int32_t(m.b)); break;
            case WheelTurn: moved = v.Wheel(int32_t(m.a), int32_t(m.b), false, 3); break;
            case WheelShift: moved = v.Wheel(int32_t(m.a), int32_t(m.b), true, 3); break;
        }
        EXPECT_EQ(moved, m.moved);
        EXPECT_EQ(v.ScrollX(), m.x);
        EXPECT_EQ(v.ScrollY(), m.y);
    }
    // The next layout keeps the place scrolled to.
    v.Layout(300, 200, 200, 100);
    EXPECT_EQ(v.ScrollX(), 252);
    // Fitted, nothing scrolls; the place is kept for the zoomed view.
    v.FitMode(true);
    v.Layout(300, 200, 200, 100);
    EXPECT_FALSE(v.ScrollTo(0, 0));
    EXPECT_FALSE(v.Step(1, 1));
    EXPECT_FALSE(v.Wheel(0, 120, false, 3));
    v.FitMode(false);
    v.Layout(300, 200, 200, 100);
    EXPECT_EQ(v.ScrollX(), 252);
    EXPECT_EQ(v.ScrollY(), 16);
    // A picture that fits does not move.
    v.Zoom(1);
    v.Layout(300, 200, 200, 100);
    EXPECT_FALSE(v.Step(1, 1));
}

TEST(CanvasView, PicksThePixelUnderThePointer) {
    struct Case {
        const char* what;
        int32_t imageW, imageH, controlW, controlH, zoom;
        bool fit;
        double scrollBy;  // a drag first that changes the scroll offset so much
        double ratio, at;
        int32_t picked;
    } cases[] = {
        // Zoom 4, offset 50 (centred): floor((50 + 10) / 4).
        {"zoom 4", 100, 80, 300, 200, 4, false, 0, 1, 10, 15},
        // Zoom 3, offset 7: floor((7 + 2) / 3), and left of the picture.
        {"zoom 3 at 2", 100, 80, 200, 100, 3, false, 7 - 50, 1, 2, 3},
        {"zoom 3 off the picture", 100, 80, 200, 100, 3, false, 7 - 50, 1, -8, -1},
        // Not scrolled: canvas at x 72; a pixel is 2 wide.
        {"zoom 2 last", 100, 80, 345, 321, 2, false, 0, 1, 72 + 199.9, 99},
        {"zoom 2 beyond", 100, 80, 345, 321, 2, false, 0, 1, 72 + 200, 100},
        {"zoom 2 before", 100, 80, 345, 321, 2, false, 0, 1, 71.5, -1},
        // Fitted 600 x 400 into 300 x 200, and 400 x 200 into 100 x 100.
        {"fit halves", 600, 400, 300, 200, 1, true, 0, 1, 150, 300},
        {"fit quarter", 400, 200, 100, 100, 1, true, 0, 1, 49.9, 196},
        {"fit thirds", 300, 100, 100, 100, 1, true, 0, 1, 1, 3},
        // At ratio 2 the pointer's position has halves: the right half of
        // control pixel 9 is still over picture pixel 9, whatever rounding
        // to whole control pixels would say.
        {"ratio 2 zoom 1", 40, 40, 40, 40, 1, false, 0, 2, 9.5, 9},
        {"ratio 2 zoom 1 next", 40, 40, 40, 40, 1, false, 0, 2, 10, 10},
        {"ratio 2 fit", 80, 80, 40, 40, 1, true, 0, 2, 9.5, 19},
        // Scrolled by half a control pixel: device pixel 0 of the canvas
        // shows the second half of pixel 10 (offset 10.5 at zoom 1).
        {"ratio 2 half scroll", 100, 10, 50, 10, 1, false, 10.5 - 25, 2, 0, 10},
        {"ratio 2 half scroll next", 100, 10, 50, 10, 1, false, 10.5 - 25, 2, 0.5, 11},
    };
    for (const Case& c : cases) {
        cCanvasView v;
        v.Zoom(c.zoom);
        v.FitMode(c.fit);
        v.Layout(c.controlW, c.controlH, c.imageW, c.imageH);
        if (c.scrollBy != 0) {
            v.MouseDown(true, 0, 0);
            v.MouseMove(-c.scrollBy, 0);
            v.MouseUp();
        }
        EXPECT_EQ(v.ImageX(c.at, c.ratio), c.picked) << c.what;
    }
    // Down as across: zoom 4, offset 60.
    cCanvasView v;
    v.Zoom(4);
    v.Layout(300, 200, 100, 80);
    EXPECT_EQ(v.ImageY(10), 17);
    EXPECT_EQ(v.ImageY(9.5, 2), 17);
    EXPECT_EQ(v.ImageY(-0.25, 4), 14);
}

// A 32-bit picture whose pixel (x, y) holds blue x and green y.
cDib Coordinates(int32_t w, int32_t h) {
    cDib d;
    EXPECT_TRUE(d.Create(w, h, 32));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = d.Row(y) + 4 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
        }
    return d;
}

TEST(CanvasView, PaintsAtEveryDevicePixelThePixelItPicksThere) {
    struct Case {
        const char* what;
        int32_t imageW, imageH, controlW, controlH, zoom;
        bool fit;
        double scrollByX, scrollByY;
    } cases[] = {
        {"zoom 1 centred", 30, 20, 50, 40, 1, false, 0, 0},
        {"zoom 3 scrolled", 100, 80, 101, 67, 3, false, 10, -7.5},
        {"zoom 5 at an edge", 60, 50, 83, 71, 5, false, 1000, 1000},
        {"fit odd sizes", 250, 170, 97, 61, 1, true, 0, 0},
        {"fit thin", 255, 3, 40, 40, 1, true, 0, 0},
    };
    for (const Case& c : cases)
        for (const double ratio : {1.0, 2.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.what << " at ratio " << ratio);
            const cDib picture = Coordinates(c.imageW, c.imageH);
            cCanvasView v;
            v.Zoom(c.zoom);
            v.FitMode(c.fit);
            v.Layout(c.controlW, c.controlH, c.imageW, c.imageH);
            v.MouseDown(true, 0, 0);
            v.MouseMove(-c.scrollByX, -c.scrollByY);
            cDib shown;
            ASSERT_TRUE(v.Render(picture, ratio, shown));
            ASSERT_EQ(shown.Width(), std::lround(v.CanvasW() * ratio));
            ASSERT_EQ(shown.Height(), std::lround(v.CanvasH() * ratio));
            int32_t wrong = 0;
            for (int32_t r = 0; r < shown.Height(); ++r)
                for (int32_t d = 0; d < shown.Width(); ++d) {
                    const uint8_t* p = shown.Row(r) + 4 * d;
                    const int32_t x = v.ImageX(v.CanvasX() + d / ratio, ratio);
                    const int32_t y = v.ImageY(v.CanvasY() + r / ratio, ratio);
                    if (p[0] != x || p[1] != y || p[3] != 255) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            // A zoomed pixel is a square of Zoom x Ratio device pixels (at
            // a whole ratio); a fitted picture shows every column it can.
            const std::vector<int32_t> cols = v.SourceColumns(ratio);
            if (!c.fit && ratio == std::floor(ratio)) {
                for (size_t i = 1; i + 1 < cols.size(); ++i)
                    if (cols[i] != cols[i - 1]) {
                        const auto run = std::count(cols.begin(), cols.end(), cols[i]);
                        if (std::find(cols.begin(), cols.end(), cols[i] + 1) != cols.end()) {
                            EXPECT_EQ(double(run), c.zoom * ratio) << "column " << cols[i];
                        }
                    }
            }
            if (c.fit) {
                EXPECT_EQ(cols.front(), 0);
                EXPECT_LE(c.imageW - 1 - cols.back(), std::ceil(c.imageW / (v.CanvasW() * ratio)));
            }
        }
}

TEST(CanvasView, RendersEveryDepthInItsColours) {
    // Colour n of an indexed picture, and the colour a direct one holds at
    // pixel n: red n * 40, green 255 - n * 30, blue n * 7.
    const auto colour = [](int32_t n) { return RGBColor(uint8_t(n * 40), uint8_t(255 - n * 30), uint8_t(n * 7)); };
    for (const int32_t bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        cDib picture;
        ASSERT_TRUE(picture.Create(5, 2, bpp));
        const int32_t kinds = bpp == 1 ? 2 : 5;
        if (bpp <= 8) {
            std::vector<uint8_t> table(1024, 0);
            for (int32_t n = 0; n < kinds; ++n) {
                const uint32_t c = colour(n);
                table[size_t(4 * n)] = uint8_t(c >> 16);
                table[size_t(4 * n + 1)] = uint8_t(c >> 8);
                table[size_t(4 * n + 2)] = uint8_t(c);
            }
            picture.SetPalette(table);
        }
        // Pixel (x, y) shows colour n = (x + y) mod kinds.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const int32_t n = (x + y) % kinds;
                uint8_t* row = picture.Row(y);
                switch (bpp) {
                    case 1: row[x >> 3] = uint8_t(row[x >> 3] | (n << (7 - (x & 7)))); break;
                    case 4: row[x >> 1] = uint8_t(row[x >> 1] | ((x & 1) ? n : n << 4)); break;
                    case 8: row[x] = uint8_t(n); break;
                    default: {
                        uint8_t* p = row + (bpp / 8) * x;
                        const uint32_t c = colour(n);
                        p[0] = uint8_t(c >> 16);
                        p[1] = uint8_t(c >> 8);
                        p[2] = uint8_t(c);
                    }
                }
            }
        cCanvasView v;
        v.Zoom(2);
        v.Layout(10, 4, 5, 2);
        cDib shown;
        ASSERT_TRUE(v.Render(picture, 1, shown));
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t d = 0; d < 10; ++d) {
                const uint8_t* p = shown.Row(r) + 4 * d;
                const uint32_t c = colour((d / 2 + r / 2) % kinds);
                EXPECT_EQ(RGBColor(p[2], p[1], p[0]), c) << d << ", " << r;
                EXPECT_EQ(p[3], 255);
            }
    }
    // A picture of another size than the one laid out is not drawn.
    cCanvasView v;
    v.Layout(10, 10, 4, 4);
    cDib other, shown;
    ASSERT_TRUE(other.Create(5, 4, 8));
    EXPECT_FALSE(v.Render(other, 1, shown));
    EXPECT_FALSE(shown.hDib());
}

}  // namespace
}  // namespace zopra::test
