/*
 * Fills bitmap rectangles from a small 32-bit pattern, pixel by pixel; a 24-bit target takes the
 * first three bytes of each pattern pixel.
 */
#include "cTile.h"

#include <algorithm>

namespace zopra {

bool cTile::SetPatternFromSolidColor(uint32_t Color) {
    pattern_.Destroy();
    if (!pattern_.Create(kSide, kSide, 32)) return false;
    pattern_.Cls(Color);
    return true;
}

void cTile::Tile(cDib& Target, int32_t x, int32_t y, int32_t Width, int32_t Height, bool ResetBrushOrigin) const {
    if (!pattern_.hDib() || !Target.hDib() || (Target.BPP() != 24 && Target.BPP() != 32)) return;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    // The sums are made in 64 bits so that x + Width cannot overflow; a rectangle wholly outside
    // the bitmap gives x1 <= x0 or y1 <= y0 and nothing is drawn.
    const int64_t x1 = std::min<int64_t>(int64_t(x) + Width, Target.Width());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + Height, Target.Height());
    const int64_t ox = ResetBrushOrigin ? x : 0, oy = ResetBrushOrigin ? y : 0;
    const size_t bytes = size_t(Target.BPP() / 8);
    // Non-negative remainders, so that an origin right of or below a pixel
    // still picks the right pattern pixel.
    const auto wrap = [](int64_t v) { return int32_t(((v % kSide) + kSide) % kSide); };
    for (int64_t ty = y0; ty < y1; ++ty) {
        const uint8_t* pat = pattern_.Row(wrap(ty - oy));
        uint8_t* row = Target.Row(int32_t(ty));
        for (int64_t tx = x0; tx < x1; ++tx) {
            // With x = -3 as the origin, column 0 takes pattern column 3.
            const uint8_t* src = pat + size_t(wrap(tx - ox)) * 4;
            std::copy(src, src + bytes, row + size_t(tx) * bytes);
        }
    }
}

}  // namespace zopra
