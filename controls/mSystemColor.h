// Colours as the window settings store them: a red-green-blue value
// (red + green * 256 + blue * 65536), or a reference to a desktop colour
// (top bit set, colour number in the low byte: 5 window background, 8 window
// text, 13 highlight, 15 button face, 16 button shadow, 20 3-D highlight).
#pragma once

#include <cstdint>

#include <QColor>

class QPalette;

namespace zopra {

inline constexpr int32_t kSysWindow = int32_t(0x80000005u);
inline constexpr int32_t kSysWindowText = int32_t(0x80000008u);
inline constexpr int32_t kSysHighlight = int32_t(0x8000000Du);
inline constexpr int32_t kSysButtonFace = int32_t(0x8000000Fu);
inline constexpr int32_t kSysButtonShadow = int32_t(0x80000010u);
inline constexpr int32_t kSys3DHighlight = int32_t(0x80000014u);

// True for a reference to a desktop colour.
inline constexpr bool IsSystemColor(int32_t Color) noexcept { return Color < 0; }

// The colour to draw with: a desktop colour is looked up in Palette (an
// unknown colour number gives the window background).
QColor TranslateColor(int32_t Color, const QPalette& Palette);

// The red-green-blue value of a colour (red + green * 256 + blue * 65536).
int32_t ColorToRGB(const QColor& Color) noexcept;

}  // namespace zopra
