/*
 * Shows an image on an inner child widget, whose events an event filter intercepts, so this class
 * does the child's painting and input handling. Mouse events from the child and from the
 * surrounding surface are brought to the control's coordinates and meet in CanvasMouse, which
 * updates the view, then the cursor or the scrolled picture, and then emits the signal. Resize
 * gives the child the rectangle the view worked out, and must run before painting or picking can
 * match a new image size or zoom.
 */
#include "ucCanvas32.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace zopra {

ucCanvas32::ucCanvas32(QWidget* parent) : QWidget(parent), canvas_(new QWidget(this)), pickColor_(PickColorCursor()) {
    setObjectName("ucCanvas32");
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The automatic background fill uses the Window role, so changing that role colours the
    // surround; PaintCanvas reads the same role when there is no image.
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));  // the workspace around the image
    setPalette(pal);
    canvas_->setObjectName("iCanvas");
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_->setMouseTracking(true);
    // Tab and a click reach the canvas, where the arrow keys pan.
    canvas_->setFocusPolicy(Qt::StrongFocus);
    // Setting the focus on the control passes it to the canvas, whose key events the filter sees.
    setFocusProxy(canvas_);
    canvas_->installEventFilter(this);
    canvas_->setGeometry(0, 0, 0, 0);
}

void ucCanvas32::WorkMode(int32_t New_WorkMode) {
    view_.WorkMode(New_WorkMode);
    ApplyCursor();
}

void ucCanvas32::Repaint() { canvas_->update(); }

void ucCanvas32::Resize() {
    // Layout's result decides whether the canvas is shown; when it is false, Resized is not
    // emitted.
    const bool shown = view_.Layout(width(), height(), dib_.hDib() ? dib_.Width() : 0,
                                    dib_.hDib() ? dib_.Height() : 0, bars_.Extent());
    bars_.Update();
    if (shown) {
        canvas_->setGeometry(view_.CanvasX(), view_.CanvasY(), view_.CanvasW(), view_.CanvasH());
        canvas_->show();
        ApplyCursor();
        update();
        Repaint();
        emit Resized();
    } else {
        canvas_->setGeometry(0, 0, 0, 0);  // out of sight
        canvas_->hide();
        ApplyCursor();
        update();
    }
}

void ucCanvas32::Scrolled() {
    Repaint();
    bars_.Update();
    emit Scroll();
}

void ucCanvas32::ApplyCursor() { ShowCanvasCursor(*canvas_, view_.Cursor(), &pickColor_); }

void ucCanvas32::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void ucCanvas32::PaintCanvas() {
    QPainter painter(canvas_);
    if (!dib_.hDib()) {
        painter.fillRect(canvas_->rect(), palette().color(QPalette::Window));
        return;
    }
    // The canvas widget already sits at the view's canvas position, so drawing starts at its own
    // corner.
    DrawCanvas(painter, view_, dib_.Dib(), QPointF(0, 0), buffer_);
}

void ucCanvas32::CanvasMouse(QEvent::Type type, QMouseEvent* event, QPointF pos) {
    const int shift = ShiftCode(event->modifiers());
    const double ratio = canvas_->devicePixelRatioF();
    // These run only when called, so a move that pans reports the pixel under the pointer after
    // the pan, not before.
    auto imageX = [&] { return view_.ImageX(pos.x(), ratio); };
    auto imageY = [&] { return view_.ImageY(pos.y(), ratio); };
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Qt sends the second press of a double click as this type instead of a press, so it
            // is reported as another MouseDown. That report always carries button 1 and shift 0,
            // whichever button or keys were used.
            const bool dbl = type == QEvent::MouseButtonDblClick;
            const int button = dbl ? 1 : ButtonCode(event->button());
            view_.MouseDown(button == 1 && (dbl || event->buttons() == Qt::LeftButton), pos.x(), pos.y());
            ApplyCursor();
            emit MouseDown(button, dbl ? 0 : shift, imageX(), imageY());
            break;
        }
        case QEvent::MouseMove:
            if (view_.MouseMove(pos.x(), pos.y())) Scrolled();
            emit MouseMove(ButtonCode(event->buttons()), shift, imageX(), imageY());
            break;
        case QEvent::MouseButtonRelease:
            view_.MouseUp();
            ApplyCursor();
            emit MouseUp(ButtonCode(event->button()), shift, imageX(), imageY());
            break;
        default: break;
    }
}

bool ucCanvas32::eventFilter(QObject* watched, QEvent* event) {
    if (watched != canvas_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: PaintCanvas(); return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Adding the canvas position gives control coordinates: with the canvas at (40, 30), a
            // press at (5, 5) becomes (45, 35).
            CanvasMouse(event->type(), mouse, mouse->position() + QPointF(canvas_->pos()));
            // Consuming the event keeps the canvas from ignoring it, which would send it on to
            // this control and handle it twice.
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (view_.Dragging()) return false;
            // Listeners hear of each key outside a drag, arrow keys included, and before any pan.
            emit KeyDown(key->key(), ShiftCode(key->modifiers()));
            bool moved = false;
            if (!KeyPans(view_, *key, moved)) return false;
            if (moved) Scrolled();
            return true;
        }
        case QEvent::Wheel: {
            bool moved = false;
            // An unused wheel event takes its normal course, from the canvas up to its parent.
            if (!WheelPans(view_, *static_cast<QWheelEvent*>(event), moved)) return false;
            if (moved) Scrolled();
            return true;
        }
        default: return false;
    }
}

// A press on the surface around the canvas is handled as one on the canvas
// (so a drag may start on the border); Qt keeps sending this widget the
// moves and the release while the button is held.
void ucCanvas32::mousePressEvent(QMouseEvent* event) { CanvasMouse(event->type(), event, event->position()); }

// Tracking is on for the canvas only, so moves arrive here just while a button is held.
void ucCanvas32::mouseMoveEvent(QMouseEvent* event) { CanvasMouse(event->type(), event, event->position()); }

void ucCanvas32::mouseReleaseEvent(QMouseEvent* event) { CanvasMouse(event->type(), event, event->position()); }

void ucCanvas32::wheelEvent(QWheelEvent* event) {
    bool moved = false;
    if (!WheelPans(view_, *event, moved)) {
        event->ignore();
        return;
    }
    if (moved) Scrolled();
}

}  // namespace zopra
