/*
 * Turns 32-bit pixels into halftone indexes with three lookups each in a table built at compile
 * time, and reads single index bytes back with a bounds check.
 */
#include "mDither8bpp.h"

#include <array>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

namespace zopra {

namespace {

// Channel value to the nearest of the six levels v / 51 (never a tie).
constexpr std::array<uint8_t, 256> MakeLevels() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        // Adds half a step before dividing, in whole numbers: 25 gives 101 / 102 = 0, 26 gives 103
        // / 102 = 1.
        const int level = (2 * v + 51) / 102;
        t[size_t(v)] = uint8_t(level > 5 ? 5 : level);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kLevel = MakeLevels();
static_assert(kLevel[25] == 0 && kLevel[26] == 1 && kLevel[229] == 4 && kLevel[230] == 5);

}  // namespace

void ConvertTo8bpp(const cDib& Src32, cDib& Dst8, cPal8bpp& Palette, bool KeepPalette) {
    if (!Src32.hDib() || Src32.BPP() != 32)
        throw std::invalid_argument("the source of the halftone reduction is not a 32-bit bitmap");
    if (&Src32 == &Dst8) throw std::invalid_argument("the halftone reduction cannot work in place");
    if (!KeepPalette) Palette.CreateHalfTone(4);
    const int32_t w = Src32.Width(), h = Src32.Height();
    // Palette may already have been rebuilt by now, so a failure here leaves it changed.
    if (!Dst8.Create(w, h, 8)) throw std::bad_alloc();
    if (const uint8_t* table = Palette.lpPalette()) Dst8.SetPalette(std::span<const uint8_t>(table, 1024));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Src32.Row(y);
        uint8_t* dst = Dst8.Row(y);
        // The indexes follow the halftone order even under KeepPalette. Red 30, green 128, blue
        // 255 have levels 1, 3, 5, giving 1 + 18 + 180 = 199.
        for (int32_t x = 0; x < w; ++x, src += 4)
            dst[x] = uint8_t(kLevel[src[2]] + 6 * kLevel[src[1]] + 36 * kLevel[src[0]]);
    }
}

uint8_t PixelIndexAt(const cDib& Dib8, int32_t x, int32_t y) {
    // The handle is tested first, so the sizes are asked only of an existing bitmap.
    if (!Dib8.hDib() || x < 0 || x >= Dib8.BytesPerScanLine() || y < 0 || y >= Dib8.Height())
        throw std::out_of_range("no byte at (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") in the bitmap");
    return Dib8.Row(y)[x];
}

}  // namespace zopra
