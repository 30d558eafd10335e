// cDIB32: a true-colour image of 4 bytes per pixel (blue, green, red, unused)
// with rows of exactly Width * 4 bytes, row 0 at the top.
//
// The palette builders, the dithering and the noise filter read and write its
// pixel memory directly; copying, filling and stretching work on that memory
// too. Getting a picture in (an image file, the clipboard) is the platform
// layer's business, which fills the image through DIBitsPtr.
#pragma once

#include <cstdint>

#include "cDib.h"

namespace zopra {

class cDIB32 {
public:
    cDIB32() = default;
    cDIB32(const cDIB32&) = delete;
    cDIB32& operator=(const cDIB32&) = delete;
    cDIB32(cDIB32&&) noexcept = default;
    cDIB32& operator=(cDIB32&&) noexcept = default;

    // Drops any old image and makes a NewWidth x NewHeight one filled with
    // BackColor (red + green * 256 + blue * 65536). False, and an empty
    // object, when either size is below 1 or the memory cannot be had.
    bool Create(int32_t NewWidth, int32_t NewHeight, uint32_t BackColor = 0);
    // Makes this image a copy of Src reduced, nearest pixel, to fit within
    // MaxWidth x MaxHeight with Src's proportions (at least 1 pixel a side);
    // a Src that fits keeps its size. False, and an empty object, when Src
    // is empty or the image cannot be made.
    bool CreateFitted(const cDIB32& Src, int32_t MaxWidth, int32_t MaxHeight);
    // Releases the image. Width, Height and Size keep their last values, but
    // every member treats the object as empty (hDib() is false).
    void Destroy();

    bool hDib() const noexcept { return dib_.hDib(); }
    uint8_t* DIBitsPtr() noexcept { return dib_.lpBits(); }
    const uint8_t* DIBitsPtr() const noexcept { return dib_.lpBits(); }
    int32_t Width() const noexcept { return width_; }
    int32_t Height() const noexcept { return height_; }
    int32_t Size() const noexcept { return int32_t(int64_t(width_) * height_ * 4); }
    int32_t BytesPerScanLine() const noexcept { return width_ * 4; }

    // The image as a 32-bit cDib (empty when this object is), for code that
    // works on cDib, such as the halftone reduction.
    const cDib& Dib() const noexcept { return dib_; }
    cDib& Dib() noexcept { return dib_; }

    // Fills every pixel with BackColor (fourth byte 0).
    void Cls(uint32_t BackColor);
    // Copies the Width x Height area of Src that starts at (x, y) onto the
    // whole image; pixels whose source lies outside Src keep their value.
    void LoadBlt(const cDIB32& Src, int32_t x = 0, int32_t y = 0);
    // Stretches the whole of Src onto the whole image, nearest pixel.
    void LoadDIBBlt(const cDIB32& Src);
    // Draws the source rectangle of this image onto the destination
    // rectangle of Dst, nearest pixel (the only stretch mode there is here).
    // nSrcWidth/nSrcHeight <= 0 mean the whole width/height. Returns 0 and
    // draws nothing when either image is empty.
    int32_t Stretch(cDIB32& Dst, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                    int32_t xSrc = 0, int32_t ySrc = 0, int32_t nSrcWidth = 0,
                    int32_t nSrcHeight = 0) const;

    // The largest rectangle with the image's proportions that fits a
    // DstW x DstH box, centred in it. An image that fits keeps its size
    // unless StretchFit asks to enlarge it. Leaves the outputs alone when
    // the object is empty.
    void GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW,
                        int32_t& bfH, bool StretchFit = false) const;

private:
    cDib dib_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace zopra
