#include "ucCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QApplication>
#include <cstring>

namespace zopra {

ucCanvas::ucCanvas(QWidget* Parent) : QWidget(Parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    UpdateCursor();
}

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
    layout_.Layout(dib_, width(), height());
    UpdateCursor();
}

void ucCanvas::WorkMode(int32_t New_WorkMode) {
    layout_.WorkMode(New_WorkMode);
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

void ucCanvas::UpdateCursor() {
    if (layout_.WorkMode() != 0) {
        if (hasUserIcon_) setCursor(userIcon_);
    } else if (layout_.CanScroll()) {
        setCursor(Qt::SizeAllCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void ucCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor back = ToQColor(backColor_);
    if (!dib_.hDib()) {
        p.fillRect(rect(), back);
        return;
    }
    cCanvasLayout::Rect src, dst;
    layout_.PaintRects(src, dst);
    const cCanvasLayout::Rect& t = layout_.Target();
    // Everything outside the target rectangle is background.
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(t.x, t.y, t.w, t.h)));
    p.fillRect(rect(), back);
    p.setClipping(false);

    cCanvasLayout::Clip(src, dst, dib_.Width(), dib_.Height());
    if (src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) return;
    // Only the visible part is turned into an image; pixels become opaque
    // RGB whatever their depth.
    QImage part(src.w, src.h, QImage::Format_RGB32);
    for (int32_t y = 0; y < src.h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(part.scanLine(y));
        if (dib_.BPP() == 32) {
            const auto* in = reinterpret_cast<const uint32_t*>(dib_.Row(src.y + y)) + src.x;
            for (int32_t x = 0; x < src.w; ++x) out[x] = in[x] | 0xFF000000u;
        } else {
            for (int32_t x = 0; x < src.w; ++x) {
                const uint32_t c = dib_.PixelColor(src.x + x, src.y + y);
                out[x] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        }
    }
    p.setClipRect(t.x, t.y, t.w, t.h);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(dst.x, dst.y, dst.w, dst.h), part);
}

void ucCanvas::resizeEvent(QResizeEvent*) {
    Resize();
    Repaint();
    emit Resized();
}

int ucCanvas::ButtonCode(Qt::MouseButtons Buttons) {
    int code = 0;
    if (Buttons & Qt::LeftButton) code |= 1;
    if (Buttons & Qt::RightButton) code |= 2;
    if (Buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int ucCanvas::ShiftCode(Qt::KeyboardModifiers Modifiers) {
    int code = 0;
    if (Modifiers & Qt::ShiftModifier) code |= 1;
    if (Modifiers & Qt::ControlModifier) code |= 2;
    if (Modifiers & Qt::AltModifier) code |= 4;
    return code;
}

void ucCanvas::mousePressEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    layout_.Press(Event->button() == Qt::LeftButton, pos.x(), pos.y());
    emit MouseDown(ButtonCode(Event->button()), ShiftCode(Event->modifiers()), layout_.PictureX(pos.x()),
                   layout_.PictureY(pos.y()));
}

void ucCanvas::mouseMoveEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    if (layout_.Move(pos.x(), pos.y())) {
        Repaint();
        emit Scroll();
    }
    emit MouseMove(ButtonCode(Event->buttons()), ShiftCode(Event->modifiers()), layout_.PictureX(pos.x()),
                   layout_.PictureY(pos.y()));
}

void ucCanvas::mouseReleaseEvent(QMouseEvent* Event) {
    const QPointF pos = Event->position();
    layout_.Release();
    emit MouseUp(ButtonCode(Event->button()), ShiftCode(Event->modifiers()), layout_.PictureX(pos.x()),
                 layout_.PictureY(pos.y()));
}

}  // namespace zopra
