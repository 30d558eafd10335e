/*
 * Connects a cCanvasView to Qt widgets: it draws the view's picture, keeps two scroll bars in step
 * with the view, and turns wheel and key events into scrolling. The view holds the exact offsets
 * and the bars mirror them in whole pixels. Update carries them from the view to the bars and
 * FromBar carries a moved bar back, with updating_ keeping the first from setting off the second.
 */
#include "mCanvasWidget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <utility>

#include "cDib.h"

namespace zopra {

QCursor PickColorCursor() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    QPainterPath body;  // the glass tube, from the tip up and to the right
    body.moveTo(9, 23);
    body.lineTo(11, 18);
    body.lineTo(19, 10);
    body.lineTo(22, 13);
    body.lineTo(14, 21);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(23, 9), 4, 4);  // the bulb
    // Painting must be finished before the pixmap is handed to the cursor, whose hot spot (9, 23)
    // is the tip of the tube.
    p.end();
    return QCursor(pix, 9, 23);
}

void ShowCanvasCursor(QWidget& Widget, cCanvasView::CursorKind Kind, const QCursor* ToolCursor) {
    switch (Kind) {
        case cCanvasView::CursorKind::Arrow: Widget.unsetCursor(); break;
        case cCanvasView::CursorKind::HandOver: Widget.setCursor(Qt::OpenHandCursor); break;
        case cCanvasView::CursorKind::HandCatch: Widget.setCursor(Qt::ClosedHandCursor); break;
        case cCanvasView::CursorKind::Tool:
            // Without a tool cursor the widget keeps the cursor it had.
            if (ToolCursor) Widget.setCursor(*ToolCursor);
            break;
    }
}

void DrawCanvas(QPainter& Painter, const cCanvasView& View, const cDib& Picture, QPointF Origin, cDib& Buffer) {
    const double ratio = Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0;
    if (!View.Render(Picture, ratio, Buffer)) return;
    // Rendered at the device's own pixels, the image is drawn 1:1: no
    // smoothing, and the pixel under the pointer is the one View picks.
    QImage image(Buffer.lpBits(), Buffer.Width(), Buffer.Height(), Buffer.BytesPerScanLine(), QImage::Format_RGB32);
    // The image only wraps Buffer's bits, so Buffer must stay unchanged until it is drawn. With
    // the ratio set, 300 device pixels at 1.5 cover 200 logical ones.
    image.setDevicePixelRatio(ratio);
    Painter.drawImage(Origin, image);
}

cCanvasBars::cCanvasBars(QWidget& Owner, cCanvasView& View, std::function<void()> Moved)
    : owner_(Owner), view_(View), moved_(std::move(Moved)), across_(new QScrollBar(Qt::Horizontal, &Owner)),
      down_(new QScrollBar(Qt::Vertical, &Owner)) {
    across_->setObjectName("sbScrollX");
    down_->setObjectName("sbScrollY");
    for (QScrollBar* bar : {across_, down_}) {
        // The canvas itself takes the keys; the bars are for the mouse.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        // The bars are children of Owner, which deletes them; the slot uses this object, so it
        // must still exist whenever a bar's value changes.
        QObject::connect(bar, &QScrollBar::valueChanged, &Owner, [this] { FromBar(); });
    }
}

int32_t cCanvasBars::Extent() const { return owner_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, down_); }

void cCanvasBars::Update() {
    // setRange and setValue can emit valueChanged; unguarded, FromBar would write rounded
    // positions back to the view.
    updating_ = true;
    const int32_t extent = Extent();
    const int32_t w = owner_.width(), h = owner_.height();
    const bool across = view_.BarX(), down = view_.BarY();
    if (across) {
        // When both bars show, each stops short of the shared corner: 300 x 200 with an extent of
        // 16 puts this one at (0, 184), 284 long.
        across_->setGeometry(0, h - extent, w - (down ? extent : 0), extent);
        across_->setRange(0, int(std::ceil(view_.MaxScrollX())));
        across_->setPageStep(std::max(view_.CanvasW(), 1));
        across_->setSingleStep(int(view_.LineStep()));
        across_->setValue(int(std::lround(view_.ScrollX())));
    }
    if (down) {
        down_->setGeometry(w - extent, 0, extent, h - (across ? extent : 0));
        down_->setRange(0, int(std::ceil(view_.MaxScrollY())));
        down_->setPageStep(std::max(view_.CanvasH(), 1));
        down_->setSingleStep(int(view_.LineStep()));
        down_->setValue(int(std::lround(view_.ScrollY())));
    }
    across_->setVisible(across);
    down_->setVisible(down);
    updating_ = false;
}

// At offset 10.4 the bar reads 10, which equals the rounded offset, so 10.4 is kept; a differing
// value such as 30 replaces it. A hidden bar may hold an old value and is ignored.
void cCanvasBars::FromBar() {
    if (updating_) return;
    // Only the direction whose bar moved changes; the other keeps its
    // offset between whole pixels.
    const double x = across_->isVisible() && across_->value() != std::lround(view_.ScrollX()) ? across_->value()
                                                                                                : view_.ScrollX();
    const double y =
        down_->isVisible() && down_->value() != std::lround(view_.ScrollY()) ? down_->value() : view_.ScrollY();
    if (view_.ScrollTo(x, y) && moved_) moved_();
}

bool WheelPans(cCanvasView& View, const QWheelEvent& Event, bool& Moved) {
    Moved = false;
    if (!View.CanScroll()) return false;
    const QPoint angle = Event.angleDelta();
    // At zoom 1 a line is 20 pixels, so one notch of 120 at 3 lines scrolls by 60.
    Moved = View.Wheel(angle.x(), angle.y(), Event.modifiers() & Qt::ShiftModifier, QApplication::wheelScrollLines());
    // True even when the picture is already at its edge; Moved tells whether it went anywhere.
    return true;
}

bool KeyPans(cCanvasView& View, const QKeyEvent& Event, bool& Moved) {
    Moved = false;
    int32_t across = 0, down = 0;
    switch (Event.key()) {
        case Qt::Key_Left: across = -1; break;
        case Qt::Key_Right: across = 1; break;
        case Qt::Key_Up: down = -1; break;
        case Qt::Key_Down: down = 1; break;
        default: return false;
    }
    if (!View.CanScroll()) return false;
    Moved = View.Step(across, down);
    return true;
}

// The values are bits that add up: left and middle together give 5.
int ButtonCode(Qt::MouseButtons Buttons) {
    return (Buttons & Qt::LeftButton ? 1 : 0) | (Buttons & Qt::RightButton ? 2 : 0) |
           (Buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftCode(Qt::KeyboardModifiers Modifiers) {
    return (Modifiers & Qt::ShiftModifier ? 1 : 0) | (Modifiers & Qt::ControlModifier ? 2 : 0) |
           (Modifiers & Qt::AltModifier ? 4 : 0);
}

}  // namespace zopra
