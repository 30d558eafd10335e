// Small helpers for the imaging tests: true-colour images from pixel lists;
// temporary folders and zopra-cli runs come from TestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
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

// A picture of fine detail in a file format ("png", "jpg"), as its bytes:
// any part of it cut off is missing from the picture.
inline std::vector<uint8_t> DetailedPicture(const char* Format, int Width = 200, int Height = 150) {
    QImage img(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) img.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, Format));
    return {data.begin(), data.end()};
}

// A small PNG whose header declares Width x Height pixels (its data is
// that of a 1 x 1 image).
inline std::vector<uint8_t> PngDeclaring(uint32_t Width, uint32_t Height) {
    std::vector<uint8_t> png = DetailedPicture("png", 1, 1);
    // The IHDR chunk follows the 8-byte signature: length, type, width,
    // height, five bytes more, then its CRC over the type and data.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(16, Width);
    put32(20, Height);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, crc ^ 0xFFFFFFFFu);
    return png;
}

}  // namespace zopra::test
