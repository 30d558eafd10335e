// The checker pattern that palette cells beyond a palette's entries show,
// shared by the tool windows that draw palettes.
#pragma once

#include <cstdint>

#include <QBrush>

class QColor;
class QPainter;

namespace zopra {

// An 8 x 8 pattern of single-pixel checks: rows alternate between the bit
// rows 0xAA and 0x55, the first row starting with a set bit. Set bits show
// Back, clear bits Fore. The pattern is anchored at the painter's origin.
QBrush CreateHalftoneBrush(const QColor& Fore, const QColor& Back);

// Fills the rectangle Left..Right-1 x Top..Bottom-1 with the colour
// Color (red + green * 256 + blue * 65536), or with Checker when Color is
// negative.
void FillRectBrush(QPainter& Painter, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Color,
                   const QBrush& Checker);

}  // namespace zopra
