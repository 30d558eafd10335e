#include "mCanvasWidget.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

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
    p.end();
    return QCursor(pix, 9, 23);
}

void ShowCanvasCursor(QWidget& Widget, cCanvasView::CursorKind Kind, const QCursor* ToolCursor) {
    switch (Kind) {
        case cCanvasView::CursorKind::Arrow: Widget.unsetCursor(); break;
        case cCanvasView::CursorKind::HandOver: Widget.setCursor(Qt::OpenHandCursor); break;
        case cCanvasView::CursorKind::HandCatch: Widget.setCursor(Qt::ClosedHandCursor); break;
        case cCanvasView::CursorKind::Tool:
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
    image.setDevicePixelRatio(ratio);
    Painter.drawImage(Origin, image);
}

int ButtonCode(Qt::MouseButtons Buttons) {
    return (Buttons & Qt::LeftButton ? 1 : 0) | (Buttons & Qt::RightButton ? 2 : 0) |
           (Buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftCode(Qt::KeyboardModifiers Modifiers) {
    return (Modifiers & Qt::ShiftModifier ? 1 : 0) | (Modifiers & Qt::ControlModifier ? 2 : 0) |
           (Modifiers & Qt::AltModifier ? 4 : 0);
}

}  // namespace zopra
