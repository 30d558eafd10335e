#include "ucCanvas32.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "mQtImage.h"

namespace zopra {

namespace {

int ButtonCode(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftCode(Qt::KeyboardModifiers mods) {
    return (mods & Qt::ShiftModifier ? 1 : 0) | (mods & Qt::ControlModifier ? 2 : 0) |
           (mods & Qt::AltModifier ? 4 : 0);
}

// An eyedropper of 32 x 32 pixels whose tip, the hot spot, is at (9, 23).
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
    p.end();
    return QCursor(pix, 9, 23);
}

}  // namespace

ucCanvas32::ucCanvas32(QWidget* parent) : QWidget(parent), canvas_(new QWidget(this)) {
    setObjectName("ucCanvas32");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));  // the workspace around the image
    setPalette(pal);
    canvas_->setObjectName("iCanvas");
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_->setMouseTracking(true);
    canvas_->setFocusPolicy(Qt::ClickFocus);
    canvas_->installEventFilter(this);
    canvas_->setGeometry(0, 0, 0, 0);
}

void ucCanvas32::WorkMode(int32_t New_WorkMode) {
    view_.WorkMode(New_WorkMode);
    ApplyCursor();
}

void ucCanvas32::Repaint() { canvas_->update(); }

void ucCanvas32::Resize() {
    if (view_.Layout(width(), height(), dib_)) {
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

void ucCanvas32::ApplyCursor() {
    switch (view_.Cursor()) {
        case cCanvasView::CursorKind::Arrow: canvas_->unsetCursor(); break;
        case cCanvasView::CursorKind::HandOver: canvas_->setCursor(Qt::OpenHandCursor); break;
        case cCanvasView::CursorKind::HandCatch: canvas_->setCursor(Qt::ClosedHandCursor); break;
        case cCanvasView::CursorKind::PickColor: canvas_->setCursor(PickColorCursor()); break;
    }
}

void ucCanvas32::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void ucCanvas32::PaintCanvas() {
    QPainter painter(canvas_);
    if (!dib_.hDib() || view_.CanvasW() <= 0 || view_.CanvasH() <= 0) {
        painter.fillRect(canvas_->rect(), palette().color(QPalette::Window));
        return;
    }
    // The visible part is stretched, nearest pixel, into a buffer of the
    // canvas's size in device pixels, so zoomed pixels stay sharp squares on
    // a high-density screen too.
    const double dpr = canvas_->devicePixelRatioF();
    auto scaled = [dpr](int32_t v) { return int32_t(std::lround(double(v) * dpr)); };
    cDIB32 buffer;
    if (!buffer.Create(scaled(view_.CanvasW()), scaled(view_.CanvasH()), 0)) return;
    const cCanvasView::Span sx = view_.SpanX(), sy = view_.SpanY();
    dib_.Stretch(buffer, scaled(sx.DstPos), scaled(sy.DstPos), scaled(sx.DstLen), scaled(sy.DstLen), sx.SrcPos,
                 sy.SrcPos, sx.SrcLen, sy.SrcLen);
    QImage image = ToQImage(buffer);
    image.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(0, 0), image);
}

void ucCanvas32::CanvasMouse(QEvent::Type type, QMouseEvent* event, QPointF pos) {
    const int shift = ShiftCode(event->modifiers());
    auto imageX = [&] { return view_.ImageX(pos.x()); };
    auto imageY = [&] { return view_.ImageY(pos.y()); };
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const bool dbl = type == QEvent::MouseButtonDblClick;
            const int button = dbl ? 1 : ButtonCode(event->button());
            view_.MouseDown(button == 1 && (dbl || event->buttons() == Qt::LeftButton), pos.x(), pos.y());
            ApplyCursor();
            emit MouseDown(button, dbl ? 0 : shift, imageX(), imageY());
            break;
        }
        case QEvent::MouseMove:
            if (view_.MouseMove(pos.x(), pos.y())) {
                Repaint();
                emit Scroll();
            }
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
            CanvasMouse(event->type(), mouse, mouse->position());
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!view_.Dragging()) emit KeyDown(key->key(), ShiftCode(key->modifiers()));
            return false;
        }
        default: return false;
    }
}

// A press on the surface around the canvas is handled as one on the canvas
// (so a drag may start on the border); Qt keeps sending this widget the
// moves and the release while the button is held.
void ucCanvas32::mousePressEvent(QMouseEvent* event) {
    CanvasMouse(event->type(), event, event->position() - QPointF(canvas_->pos()));
}

void ucCanvas32::mouseMoveEvent(QMouseEvent* event) {
    CanvasMouse(event->type(), event, event->position() - QPointF(canvas_->pos()));
}

void ucCanvas32::mouseReleaseEvent(QMouseEvent* event) {
    CanvasMouse(event->type(), event, event->position() - QPointF(canvas_->pos()));
}

}  // namespace zopra
