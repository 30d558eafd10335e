/*
 * Shows a bitmap through a view object that holds the layout, scroll position and drag state,
 * while the widget itself paints and forwards input. Mouse, wheel and key events go to the view
 * first; when it reports a move, Scrolled repaints, sets the bars and tells listeners. Painting
 * and the picture coordinates in the mouse signals both rely on the last layout, so Resize must
 * follow a change of bitmap size, zoom or fit mode.
 */
#include "ucCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWheelEvent>

namespace zopra {

ucCanvas::ucCanvas(QWidget* Parent) : QWidget(Parent) {
    // Qt does not erase the widget first, so paintEvent has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);  // for the arrow keys
    UpdateCursor();
}

// Being static, this reads the application's palette, not that of a particular widget.
QColor ucCanvas::ToQColor(uint32_t Color) {
    if (Color & 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (Color & 0xFF) {
            case 5: return pal.color(QPalette::Base);
            case 8: return pal.color(QPalette::Text);
            case 12: return pal.color(QPalette::Dark);  // application workspace
            case 13: return pal.color(QPalette::Highlight);
            case 15: return pal.color(QPalette::Button);
            case 16: return pal.color(QPalette::Dark);
            case 20: return pal.color(QPalette::Light);
            default: return pal.color(QPalette::Window);
        }
    }
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

uint32_t ucCanvas::BackColorRGB() const {
    const QColor c = ToQColor(backColor_);
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void ucCanvas::Repaint() { update(); }

void ucCanvas::Resize() {
    // Without a bitmap the picture counts as 0 x 0.
    view_.Layout(width(), height(), dib_.hDib() ? dib_.Width() : 0, dib_.hDib() ? dib_.Height() : 0, bars_.Extent());
    bars_.Update();
    UpdateCursor();
}

void ucCanvas::Scrolled() {
    Repaint();
    bars_.Update();
    emit Scroll();
}

void ucCanvas::WorkMode(int32_t New_WorkMode) {
    view_.WorkMode(New_WorkMode);
    UpdateCursor();
}

void ucCanvas::UserIcon(const QCursor& New_MouseIcon) {
    userIcon_ = New_MouseIcon;
    hasUserIcon_ = true;
    UpdateCursor();
}

void ucCanvas::BackColor(uint32_t New_BackColor) {
    backColor_ = New_BackColor;
    Repaint();
}

void ucCanvas::UpdateCursor() { ShowCanvasCursor(*this, view_.Cursor(), hasUserIcon_ ? &userIcon_ : nullptr); }

int ucCanvas::PictureX(const QPointF& At) const { return view_.ImageX(At.x(), devicePixelRatioF()); }
int ucCanvas::PictureY(const QPointF& At) const { return view_.ImageY(At.y(), devicePixelRatioF()); }

void ucCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect canvas(view_.CanvasX(), view_.CanvasY(), view_.CanvasW(), view_.CanvasH());
    // Everything outside the canvas is background.
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(canvas)));
    // The clip leaves the canvas out, so its pixels are not filled with background just before the
    // picture is drawn.
    p.fillRect(rect(), ToQColor(backColor_));
    p.setClipping(false);
    if (dib_.hDib()) DrawCanvas(p, view_, dib_, canvas.topLeft(), buffer_);
}

void ucCanvas::resizeEvent(QResizeEvent*) {
    Resize();
    Repaint();
    emit Resized();
}

void ucCanvas::mousePressEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    // button() is the one just pressed, buttons() all that are held: a left press counts for the
    // view only when no other button is down.
    view_.MouseDown(Event->button() == Qt::LeftButton && Event->buttons() == Qt::LeftButton, pos.x(), pos.y());
    UpdateCursor();
    emit MouseDown(ButtonCode(Event->button()), ShiftCode(Event->modifiers()), PictureX(pos), PictureY(pos));
}

void ucCanvas::mouseMoveEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    // The pan comes before the signal, so the coordinates sent are those of the view after the
    // move.
    if (view_.MouseMove(pos.x(), pos.y())) Scrolled();
    emit MouseMove(ButtonCode(Event->buttons()), ShiftCode(Event->modifiers()), PictureX(pos), PictureY(pos));
}

void ucCanvas::mouseReleaseEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    view_.MouseUp();
    UpdateCursor();
    emit MouseUp(ButtonCode(Event->button()), ShiftCode(Event->modifiers()), PictureX(pos), PictureY(pos));
}

void ucCanvas::wheelEvent(QWheelEvent* Event) {
    bool moved = false;
    if (!WheelPans(view_, *Event, moved)) {
        // An ignored wheel event goes on to the parent, which may scroll instead.
        Event->ignore();
        return;
    }
    if (moved) Scrolled();
}

void ucCanvas::keyPressEvent(QKeyEvent* Event) {
    bool moved = false;
    // During a drag the test stops before KeyPans, so the arrow keys cannot move the view under
    // the mouse.
    if (view_.Dragging() || !KeyPans(view_, *Event, moved)) {
        QWidget::keyPressEvent(Event);
        return;
    }
    if (moved) Scrolled();
}

}  // namespace zopra
