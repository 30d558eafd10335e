// Small helpers for the imaging tests: true-colour images from pixel lists;
// temporary folders and zopra-cli runs come from TestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "cDIB32.h"

namespace zopra::test {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// A Width x Height image whose pixels, in row order, are the given colours.
inline cDIB32 MakeImage(int32_t width, int32_t height, const std::vector<Rgb>& pixels) {
    cDIB32 img;
    EXPECT_TRUE(img.Create(width, height, 0));
    EXPECT_EQ(pixels.size(), size_t(width) * size_t(height));
    uint8_t* p = img.DIBitsPtr();
    for (const Rgb& c : pixels) {
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p += 4;
    }
    return img;
}

inline Rgb PixelAt(const cDIB32& img, int32_t x, int32_t y) {
    const uint8_t* p = img.DIBitsPtr() + (size_t(y) * size_t(img.Width()) + size_t(x)) * 4;
    return {p[2], p[1], p[0]};
}

inline Rgb Grey(uint8_t v) { return {v, v, v}; }

// Entry i of a 4-byte-per-entry table (blue, green, red, 0).
inline Rgb EntryAt(const uint8_t* table, int32_t i) {
    return {table[4 * i + 2], table[4 * i + 1], table[4 * i]};
}

}  // namespace zopra::test
