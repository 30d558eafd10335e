/*
 * Converts between stored colour values and Qt colours, reading desktop colours from the palette
 * the caller passes.
 */
#include "mSystemColor.h"

#include <QPalette>

namespace zopra {

QColor TranslateColor(int32_t Color, const QPalette& Palette) {
    if (!IsSystemColor(Color)) {
        const auto v = uint32_t(Color);
        // Red is the lowest byte: 0x00FF8040 gives red 64, green 128, blue 255.
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    // The Active group is named outright, so the result does not depend on whether the window is
    // active.
    switch (uint32_t(Color) & 0xFF) {
        case 5: return Palette.color(QPalette::Active, QPalette::Base);
        case 8: return Palette.color(QPalette::Active, QPalette::Text);
        case 13: return Palette.color(QPalette::Active, QPalette::Highlight);
        case 15: return Palette.color(QPalette::Active, QPalette::Button);
        case 16: return Palette.color(QPalette::Active, QPalette::Dark);
        case 20: return Palette.color(QPalette::Active, QPalette::Light);
        default: return Palette.color(QPalette::Active, QPalette::Base);
    }
}

int32_t ColorToRGB(const QColor& Color) noexcept {
    // Alpha is dropped and the top byte stays 0, so the result is never taken for a desktop colour
    // reference.
    return int32_t(uint32_t(Color.red()) | (uint32_t(Color.green()) << 8) | (uint32_t(Color.blue()) << 16));
}

}  // namespace zopra
