// Both canvas controls as a user meets them, at the screen's device pixel
// ratio (CTest runs these tests once more at QT_SCALE_FACTOR 2): a click
// reports the picture pixel shown under the pointer, zoomed, scrolled by a
// drag and fitted; a drag pans with the hand cursors; a work mode picks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <vector>

#include "QtTestApp.h"
#include "mCanvasWidget.h"
#include "ucCanvas.h"
#include "ucCanvas32.h"

namespace zopra::test {
namespace {

// The picture: pixel (x, y) is blue x, green y (red 0), at most 256 square.
void Load(ucCanvas& c, int32_t w, int32_t h) {
    ASSERT_TRUE(c.DIB().Create(w, h, 32));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            c.DIB().Row(y)[4 * x] = uint8_t(x);
            c.DIB().Row(y)[4 * x + 1] = uint8_t(y);
        }
}

void Load(ucCanvas32& c, int32_t w, int32_t h) {
    ASSERT_TRUE(c.DIB().Create(w, h, 0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            c.DIB().DIBitsPtr()[4 * (y * w + x)] = uint8_t(x);
            c.DIB().DIBitsPtr()[4 * (y * w + x) + 1] = uint8_t(y);
        }
}

// The widget mouse events go to: ucCanvas32 shows its picture on an inner
// canvas widget.
QWidget* Target(ucCanvas& c) { return &c; }
QWidget* Target(ucCanvas32& c) { return c.Canvas(); }

// The tool cursor: ucCanvas shows the one its owner gives it.
void GiveToolCursor(ucCanvas& c) { c.UserIcon(PickColorCursor()); }
void GiveToolCursor(ucCanvas32&) {}

// The control's scroll bar of Orientation.
template <class Canvas>
QScrollBar* Bar(Canvas& c, Qt::Orientation Orientation) {
    for (QScrollBar* b : c.template findChildren<QScrollBar*>())
        if (b->orientation() == Orientation) return b;
    return nullptr;
}

// Turns the wheel over the canvas by Angle eighths of a degree.
template <class Canvas>
void Turn(Canvas& c, QPoint Angle, Qt::KeyboardModifiers Modifiers) {
    QWidget* target = Target(c);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), Angle, Qt::NoButton, Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Sends a mouse event at Pos, in the control's (logical) pixels.
template <class Canvas>
void Send(Canvas& c, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QWidget* target = Target(c);
    const QPointF local = pos - QPointF(target->mapTo(&c, QPoint(0, 0)));
    QMouseEvent e(type, local, local, target->mapToGlobal(local),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

template <class Canvas>
class CanvasWidgets : public ::testing::Test {};

using Canvases = ::testing::Types<ucCanvas, ucCanvas32>;
TYPED_TEST_SUITE(CanvasWidgets, Canvases);

TYPED_TEST(CanvasWidgets, AClickReportsThePixelShownUnderThePointer) {
    struct Case {
        const char* what;
        int32_t w, h, zoom;
        bool fit;
        QPointF drag;  // a pan before the picks
    } cases[] = {
        {"zoom 1, centred", 50, 40, 1, false, {}},
        {"zoom 3, panned", 60, 50, 3, false, {-9.5, 4.5}},
        {"zoom 5, panned to the far corner", 40, 30, 5, false, {-500, -500}},
        {"fitted", 250, 170, 1, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TypeParam c;
        c.resize(120, 90);
        c.show();
        Load(c, k.w, k.h);
        c.Zoom(k.zoom);
        c.FitMode(k.fit);
        c.Resize();
        if (!k.drag.isNull()) {
            QSignalSpy scrolled(&c, &TypeParam::Scroll);
            Send(c, QEvent::MouseButtonPress, {60, 45}, Qt::LeftButton);
            Send(c, QEvent::MouseMove, QPointF(60, 45) + k.drag, Qt::LeftButton);
            Send(c, QEvent::MouseButtonRelease, QPointF(60, 45) + k.drag, Qt::NoButton);
            EXPECT_EQ(scrolled.count(), 1);
        }
        c.WorkMode(1);
        const QImage shot = c.grab().toImage();
        const double ratio = shot.devicePixelRatio();
        ASSERT_EQ(ratio, c.devicePixelRatioF());
        const cCanvasView& v = c.View();
        QSignalSpy down(&c, &TypeParam::MouseDown);
        // Every third device pixel of the canvas, across and down, and its
        // last one.
        const auto samples = [](int32_t n) {
            std::vector<int32_t> s;
            for (int32_t i = 0; i < n; i += 3) s.push_back(i);
            if (s.back() != n - 1) s.push_back(n - 1);
            return s;
        };
        const int32_t x0 = int32_t(std::lround(v.CanvasX() * ratio)), y0 = int32_t(std::lround(v.CanvasY() * ratio));
        int32_t wrong = 0, checked = 0;
        for (const int32_t dy : samples(v.DeviceH(ratio)))
            for (const int32_t dx : samples(v.DeviceW(ratio))) {
                const QPointF at((x0 + dx) / ratio, (y0 + dy) / ratio);
                down.clear();
                Send(c, QEvent::MouseButtonPress, at, Qt::LeftButton);
                Send(c, QEvent::MouseButtonRelease, at, Qt::NoButton);
                ASSERT_EQ(down.count(), 1);
                const int x = down[0][2].toInt(), y = down[0][3].toInt();
                const QColor shown = shot.pixelColor(x0 + dx, y0 + dy);
                ++checked;
                if (x < 0 || y < 0 || x >= k.w || y >= k.h || shown != QColor(0, y, x)) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "device pixel " << x0 + dx << ", " << y0 + dy << " picked " << x << ", " << y
                                      << ", shows " << shown.blue() << ", " << shown.green();
                }
            }
        EXPECT_EQ(wrong, 0) << "of " << checked;
        // Around the canvas the control shows its background.
        if (v.CanvasX() > 0) {
            EXPECT_NE(shot.pixelColor(0, y0).red(), 0);
        }
    }
}

TYPED_TEST(CanvasWidgets, TheHandPansAZoomedPicture) {
    TypeParam c;
    c.resize(120, 90);
    c.show();
    Load(c, 60, 50);
    GiveToolCursor(c);
    c.Zoom(4);
    c.Resize();
    QWidget* target = Target(c);
    EXPECT_EQ(target->cursor().shape(), Qt::OpenHandCursor);
    const double x = c.View().ScrollX(), y = c.View().ScrollY();
    QSignalSpy scrolled(&c, &TypeParam::Scroll);
    Send(c, QEvent::MouseButtonPress, {60, 45}, Qt::LeftButton);
    EXPECT_EQ(target->cursor().shape(), Qt::ClosedHandCursor);
    Send(c, QEvent::MouseMove, {50, 40.5}, Qt::LeftButton);
    Send(c, QEvent::MouseButtonRelease, {50, 40.5}, Qt::NoButton);
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_EQ(c.View().ScrollX(), x + 10);
    EXPECT_EQ(c.View().ScrollY(), y + 4.5);
    EXPECT_EQ(target->cursor().shape(), Qt::OpenHandCursor);

    // Picking: the tool cursor, and a drag no longer pans.
    c.WorkMode(1);
    EXPECT_EQ(target->cursor().shape(), Qt::BitmapCursor);
    Send(c, QEvent::MouseButtonPress, {60, 45}, Qt::LeftButton);
    Send(c, QEvent::MouseMove, {10, 10}, Qt::LeftButton);
    Send(c, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_EQ(c.View().ScrollX(), x + 10);

    // Fitted, the picture cannot pan: the arrow.
    c.WorkMode(0);
    c.FitMode(true);
    c.Resize();
    EXPECT_EQ(target->cursor().shape(), Qt::ArrowCursor);
}

TYPED_TEST(CanvasWidgets, BarsWheelAndArrowKeysPanAZoomedPicture) {
    TypeParam c;
    c.resize(160, 120);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    Load(c, 60, 50);
    c.Zoom(4);
    c.Resize();
    QScrollBar* across = Bar(c, Qt::Horizontal);
    QScrollBar* down = Bar(c, Qt::Vertical);
    ASSERT_TRUE(across && down);
    // Bars along the bottom and the right edge, beside the picture.
    const cCanvasView& v = c.View();
    ASSERT_TRUE(across->isVisible() && down->isVisible());
    EXPECT_EQ(across->geometry().top(), c.height() - across->height());
    EXPECT_EQ(down->geometry().left(), c.width() - down->width());
    EXPECT_LE(v.CanvasY() + v.CanvasH(), across->geometry().top());
    EXPECT_LE(v.CanvasX() + v.CanvasW(), down->geometry().left());
    EXPECT_EQ(across->maximum(), v.MaxScrollX());
    EXPECT_EQ(down->maximum(), v.MaxScrollY());
    EXPECT_EQ(across->value(), std::lround(v.ScrollX()));
    EXPECT_EQ(across->pageStep(), v.CanvasW());

    // A bar moved to its start shows the picture's left edge.
    QSignalSpy scrolled(&c, &TypeParam::Scroll);
    across->setValue(0);
    EXPECT_EQ(v.ScrollX(), 0);
    EXPECT_EQ(scrolled.count(), 1);
    const QImage shot = c.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, int(v.CanvasH() * shot.devicePixelRatio() / 2)).blue(), 0);

    // The wheel scrolls down, with Shift across; the bars follow.
    double y = v.ScrollY();
    Turn(c, {0, -120}, Qt::NoModifier);
    EXPECT_GT(v.ScrollY(), y);
    EXPECT_EQ(v.ScrollX(), 0);
    EXPECT_EQ(down->value(), std::lround(v.ScrollY()));
    y = v.ScrollY();
    Turn(c, {0, -120}, Qt::ShiftModifier);
    EXPECT_GT(v.ScrollX(), 0);
    EXPECT_EQ(v.ScrollY(), y);
    EXPECT_EQ(across->value(), std::lround(v.ScrollX()));

    // The arrow keys step once the canvas has the focus.
    Target(c)->setFocus();
    const double x = v.ScrollX();
    QTest::keyClick(Target(c), Qt::Key_Right);
    EXPECT_GT(v.ScrollX(), x);
    QTest::keyClick(Target(c), Qt::Key_Left);
    EXPECT_EQ(v.ScrollX(), x);
    QTest::keyClick(Target(c), Qt::Key_Up);
    EXPECT_LT(v.ScrollY(), y);
    EXPECT_EQ(down->value(), std::lround(v.ScrollY()));
    EXPECT_EQ(scrolled.count(), 6);

    // Fitted, or at a zoom that fits, there are no bars.
    c.FitMode(true);
    c.Resize();
    EXPECT_FALSE(across->isVisible() || down->isVisible());
    c.FitMode(false);
    c.Zoom(1);
    c.Resize();
    EXPECT_FALSE(across->isVisible() || down->isVisible());
}

}  // namespace
}  // namespace zopra::test
