#include "cDither8bpp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cDIB32.h"
#include "cPal32.h"
#include "mFixedPalettes.h"

namespace zopra {

namespace {

// Channel value to the nearest of the 16 levels v / 17 (no value lies half
// way between two levels).
constexpr std::array<uint8_t, 256> MakeLevels() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t((2 * v + 17) / 34);
    return t;
}
constexpr std::array<uint8_t, 256> kLevel16 = MakeLevels();

// Adds e to one channel byte, clamped to 0..255.
inline void AddError(uint8_t& channel, int32_t e) {
    channel = uint8_t(std::clamp(channel + e, 0, 255));
}

// Walks the image in row order, left to right. Choose(pixel, err) picks the
// index of a pixel, fills err with its blue, green and red errors and writes
// the chosen colour into the pixel; with Diffuse the errors then go to the
// neighbours that exist, unless their total size is 3 or less.
template <class ChooseFn>
void DitherPixels(cDIB32& image, uint8_t* map, int32_t stride, bool diffuse, ChooseFn choose) {
    const int32_t w = image.Width(), h = image.Height();
    const size_t rowBytes = size_t(image.BytesPerScanLine());
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = image.DIBitsPtr() + size_t(y) * rowBytes;
        uint8_t* below = y + 1 < h ? row + rowBytes : nullptr;
        uint8_t* ids = map + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = row + size_t(x) * 4;
            int32_t err[3];
            ids[x] = choose(p, err);
            if (!diffuse || std::abs(err[0]) + std::abs(err[1]) + std::abs(err[2]) <= 3) continue;
            const bool right = x + 1 < w;
            for (int c = 0; c < 3; ++c) {
                const int32_t e = err[c];
                // Each share is truncated toward zero on its own.
                if (right) AddError(p[4 + c], e * 7 / 16);
                if (below) {
                    uint8_t* q = below + size_t(x) * 4;
                    AddError(q[c], e * 5 / 16);
                    if (right) AddError(q[4 + c], e / 16);
                    if (x > 0) AddError(q[c - 4], e * 3 / 16);
                }
            }
        }
    }
}

// The palette's table as the dithering reads it (all black without one).
palettes::Table CopyTable(const cPal32& palette) {
    palettes::Table t{};
    if (const uint8_t* p = palette.PalettePtr()) std::memcpy(t.data(), p, t.size());
    return t;
}

}  // namespace

uint8_t* cDither8bpp::InitializePalID(int32_t Width, int32_t Height) {
    map_.clear();
    width_ = height_ = stride_ = 0;
    if (Width < 1 || Height < 1) return nullptr;
    stride_ = int32_t(((int64_t(Width) * 8 + 31) / 32) * 4);
    map_.assign(size_t(stride_) * size_t(Height), 0);
    width_ = Width;
    height_ = Height;
    return map_.data();
}

uint8_t cDither8bpp::PalID(int32_t x, int32_t y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        throw std::out_of_range("no pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") in the dithered image");
    return map_[size_t(y) * size_t(stride_) + size_t(x)];
}

void cDither8bpp::DitherToGreyPalette(cDIB32& Image, const cPal32& Palette, int32_t GreyLevels,
                                      bool Diffuse) {
    if (!Image.hDib()) return;
    uint8_t* map = InitializePalID(Image.Width(), Image.Height());
    const palettes::Table table = CopyTable(Palette);
    const int32_t levels = std::clamp(GreyLevels, 0, 2);
    DitherPixels(Image, map, stride_, Diffuse, [&](uint8_t* p, int32_t* err) {
        const int32_t lum = RoundHalfEven(p[1] * 0.587 + p[0] * 0.114 + p[2] * 0.299);
        const int32_t i = levels == 0 ? RoundHalfEven(lum / 255.0) : levels == 1 ? RoundHalfEven(lum / 17.0) : lum;
        const uint8_t* e = table.data() + 4 * i;
        for (int c = 0; c < 3; ++c) {
            err[c] = lum - e[c];
            p[c] = e[c];
        }
        return uint8_t(i);
    });
}

void cDither8bpp::DitherToColorPalette(cDIB32& Image, const cPal32& Palette, bool Diffuse) {
    if (!Image.hDib()) return;
    uint8_t* map = InitializePalID(Image.Width(), Image.Height());
    const palettes::Table table = CopyTable(Palette);

    // Nearest entry of every point of the 16-level grid, at r4 + 16 g4 + 256 b4.
    std::array<uint8_t, 4096> cube;
    const palettes::cNearestColor search(table.data(), Palette.MaxCount());
    for (int32_t b4 = 0; b4 < 16; ++b4)
        for (int32_t g4 = 0; g4 < 16; ++g4)
            for (int32_t r4 = 0; r4 < 16; ++r4)
                cube[size_t(r4 + 16 * g4 + 256 * b4)] = search.Find(r4 * 17, g4 * 17, b4 * 17);

    DitherPixels(Image, map, stride_, Diffuse, [&](uint8_t* p, int32_t* err) {
        const uint8_t i = cube[kLevel16[p[2]] + 16u * kLevel16[p[1]] + 256u * kLevel16[p[0]]];
        const uint8_t* e = table.data() + 4 * i;
        for (int c = 0; c < 3; ++c) err[c] = p[c] - e[c];
        std::memcpy(p, e, 4);
        return i;
    });
}

int32_t cDither8bpp::CountColors(const cDIB32& Image) const {
    if (!Image.hDib()) return 0;
    // Each distinct (red, blue) pair gets a number of its own, 1 to 32,767,
    // and a row of 256 green flags (bits here).
    constexpr int32_t kMaxPairs = 32767;
    std::vector<uint16_t> pairNumber(65536, 0);
    std::vector<uint64_t> greenSeen;
    greenSeen.reserve(size_t(4) * 1024);
    int32_t count = 0;
    int32_t pairs = 0;
    const uint8_t* p = Image.DIBitsPtr();
    const size_t pixels = size_t(Image.Width()) * size_t(Image.Height());
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        uint16_t& m = pairNumber[size_t(p[2]) * 256 + p[0]];
        if (m == 0) {
            if (++pairs > kMaxPairs) return count;
            m = uint16_t(pairs);
            greenSeen.resize(size_t(pairs) * 4, 0);
        }
        uint64_t& word = greenSeen[size_t(m - 1) * 4 + (p[1] >> 6)];
        const uint64_t bit = uint64_t(1) << (p[1] & 63);
        if (!(word & bit)) {
            word |= bit;
            ++count;
        }
    }
    return count;
}

}  // namespace zopra
