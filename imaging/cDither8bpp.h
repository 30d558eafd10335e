// cDither8bpp: maps a true-colour image onto a palette.
//
// Every pixel gets a palette index, kept in an index map laid out like the
// rows of an 8-bit bitmap (rows padded to a multiple of 4 bytes), and the
// image itself is overwritten with the chosen colours. Grey palettes are
// chosen by luminance, colour palettes through a 16 x 16 x 16 lookup cube of
// nearest entries. Optionally the quantisation error is spread to the
// neighbours (7/16 right, 3/16 below left, 5/16 below, 1/16 below right).
#pragma once

#include <cstdint>
#include <vector>

namespace zopra {

class cDIB32;
class cPal32;

class cDither8bpp {
public:
    // Makes a zeroed index map for a Width x Height image and returns the
    // address of its first byte (null for a size below 1).
    uint8_t* InitializePalID(int32_t Width, int32_t Height);
    uint8_t* PalIDPtr() noexcept { return map_.empty() ? nullptr : map_.data(); }
    const uint8_t* PalIDPtr() const noexcept { return map_.empty() ? nullptr : map_.data(); }
    // Size and row stride of the index map.
    int32_t PalIDWidth() const noexcept { return width_; }
    int32_t PalIDHeight() const noexcept { return height_; }
    int32_t PalIDBytesPerScanLine() const noexcept { return stride_; }
    // The index of pixel (x, y) of the last dithered image; throws
    // std::out_of_range outside it.
    uint8_t PalID(int32_t x, int32_t y) const;

    // Dithers to the grey ramp made by Palette.CreateGreyscale(GreyLevels):
    // the index follows from the pixel's luminance, and the error is taken
    // from the luminance on all three channels. Does nothing on an empty
    // image.
    void DitherToGreyPalette(cDIB32& Image, const cPal32& Palette, int32_t GreyLevels, bool Diffuse);
    // Dithers to the first MaxCount entries of any palette. The nearest
    // entry is looked up for the 16-level grid point nearest to the pixel.
    void DitherToColorPalette(cDIB32& Image, const cPal32& Palette, bool Diffuse);

    // Distinct colours (red, green, blue; the fourth byte plays no part) of
    // an image; 0 for an empty one. Counting stops when a 32,768th distinct
    // red and blue pair turns up, and the count reached then is returned.
    int32_t CountColors(const cDIB32& Image) const;

private:
    std::vector<uint8_t> map_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
};

}  // namespace zopra
