/*
 * Builds a small tile whose neighbouring pixels alternate between two colours, and fills
 * rectangles with such a tile or a plain colour.
 */
#include "mCheckerBrush.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace zopra {

QBrush CreateHalftoneBrush(const QColor& Fore, const QColor& Back) {
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        const unsigned bits = (y % 2 == 0) ? 0xAAu : 0x55u;
        // Bit 7 is the leftmost pixel: (0, 0) takes Back, while (1, 0) and (0, 1) take Fore.
        for (int x = 0; x < 8; ++x) pattern.setPixelColor(x, y, (bits >> (7 - x)) & 1u ? Back : Fore);
    }
    return QBrush(pattern);
}

void FillRectBrush(QPainter& Painter, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Color,
                   const QBrush& Checker) {
    if (Right <= Left || Bottom <= Top) return;
    const QRect rect(Left, Top, Right - Left, Bottom - Top);
    if (Color < 0) {
        Painter.save();
        // One fixed origin keeps the checks of adjoining rectangles in step, wherever each begins.
        Painter.setBrushOrigin(0, 0);
        Painter.fillRect(rect, Checker);
        Painter.restore();
    } else {
        Painter.fillRect(rect, QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF));
    }
}

}  // namespace zopra
