/*
 * Shifts the brightness of a grid of pixels by random steps; successive calls continue one random
 * sequence until Seed restarts it.
 */
#include "cDIBFilter.h"

#include <algorithm>

#include "cDIB32.h"

namespace zopra {

void cDIBFilter::Noise(cDIB32& Image, int32_t Level, int32_t xyStep) {
    if (!Image.hDib() || xyStep < 1) return;
    const double span = 2.0 * Level;
    // 64-bit counters cannot overflow when a large xyStep is added.
    for (int64_t y = 0; y < Image.Height(); y += xyStep) {
        uint8_t* row = Image.DIBitsPtr() + y * Image.BytesPerScanLine();
        for (int64_t x = 0; x < Image.Width(); x += xyStep) {
            // 24 random bits: a uniform single-precision value in [0, 1).
            const double u = double(generator_() >> 8) / 16777216.0;
            // With Level 10, u = 0.75 gives 0.75 * 20 - 10 = 5.
            const int32_t e = RoundHalfEven(u * span - Level);
            uint8_t* p = row + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp<int64_t>(int64_t(p[c]) + e, 0, 255));
        }
    }
}

}  // namespace zopra
