// cTile: a fill pattern of 8 x 8 pixels, repeated over rectangles of a
// 24- or 32-bit bitmap from a brush origin. The converter's preview uses a
// solid one as the background that shows through transparent pixels.
#pragma once

#include <cstdint>

#include "cDib.h"

namespace zopra {

class cTile {
public:
    // Replaces the pattern with one solid colour (an RGB value: red + green
    // * 256 + blue * 65536). True when the pattern was made.
    bool SetPatternFromSolidColor(uint32_t Color);

    // Fills the Width x Height rectangle at (x, y) of Target with the
    // pattern, clipped to the bitmap. The pattern is anchored at (x, y) when
    // ResetBrushOrigin, else at the bitmap's (0, 0). Nothing without a
    // pattern, or on a bitmap that is not 24- or 32-bit.
    void Tile(cDib& Target, int32_t x, int32_t y, int32_t Width, int32_t Height, bool ResetBrushOrigin) const;

    void DestroyPattern() noexcept { pattern_.Destroy(); }
    bool HasPattern() const noexcept { return pattern_.hDib(); }

private:
    static constexpr int32_t kSide = 8;
    cDib pattern_;  // 32-bit, kSide x kSide
};

}  // namespace zopra
