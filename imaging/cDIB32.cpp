/*
 * Copies, fits and stretches 32-bit images whose pixels live in a cDib. Create records a size only
 * once the memory is there, and Destroy leaves that size standing, so the drawing members test
 * hDib() and not the width. Copying and stretching first clip to the images involved, in 64-bit
 * arithmetic. CreateFitted chains the others: GetBestFitInfo gives the size, Create the memory,
 * and LoadDIBBlt, through Stretch, the pixels.
 */
#include "cDIB32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zopra {

bool cDIB32::Create(int32_t NewWidth, int32_t NewHeight, uint32_t BackColor) {
    Destroy();
    if (!dib_.Create(NewWidth, NewHeight, 32)) return false;
    width_ = NewWidth;
    height_ = NewHeight;
    Cls(BackColor);
    return true;
}

bool cDIB32::CreateFitted(const cDIB32& Src, int32_t MaxWidth, int32_t MaxHeight) {
    // The result is built in a separate object and moved in last, so Src stays intact while it is
    // read, even when it is this very image.
    cDIB32 fitted;
    int32_t x = 0, y = 0, w = 0, h = 0;
    Src.GetBestFitInfo(MaxWidth, MaxHeight, x, y, w, h, false);
    // A very long, thin image would otherwise round to no pixels across.
    if (!Src.hDib() || !fitted.Create(std::max(w, 1), std::max(h, 1), 0)) {
        Destroy();
        return false;
    }
    fitted.LoadDIBBlt(Src);
    *this = std::move(fitted);
    return true;
}

void cDIB32::Destroy() { dib_.Destroy(); }

void cDIB32::Cls(uint32_t BackColor) {
    if (!hDib()) return;
    dib_.Cls(BackColor);
}

void cDIB32::LoadBlt(const cDIB32& Src, int32_t x, int32_t y) {
    if (!hDib() || !Src.hDib()) return;
    // Only the part that lies inside both images is copied, a row at a time.
    const int64_t c0 = std::max<int64_t>(0, -int64_t(x)), r0 = std::max<int64_t>(0, -int64_t(y));
    // Column c of this image takes source column c + x. With x = -3 the first three columns have
    // no source, so c0 is 3; with x = 10, a Src 50 wide and this image 100 wide, c1 is 40.
    const int64_t c1 = std::min<int64_t>(width_, int64_t(Src.width_) - x);
    const int64_t r1 = std::min<int64_t>(height_, int64_t(Src.height_) - y);
    if (c1 <= c0 || r1 <= r0) return;
    for (int64_t r = r0; r < r1; ++r)
        std::memcpy(dib_.Row(int32_t(r)) + c0 * 4, Src.dib_.Row(int32_t(r + y)) + (c0 + x) * 4,
                    size_t(c1 - c0) * 4);
}

void cDIB32::LoadDIBBlt(const cDIB32& Src) {
    if (!hDib() || !Src.hDib()) return;
    Src.Stretch(*this, 0, 0, width_, height_, 0, 0, Src.width_, Src.height_);
}

int32_t cDIB32::Stretch(cDIB32& Dst, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                        int32_t xSrc, int32_t ySrc, int32_t nSrcWidth, int32_t nSrcHeight) const {
    if (!hDib() || !Dst.hDib()) return 0;
    if (nSrcWidth <= 0) nSrcWidth = width_;
    if (nSrcHeight <= 0) nSrcHeight = height_;
    // An empty destination rectangle still counts as success, and leaving here keeps the divisions
    // by nWidth and nHeight below from dividing by zero.
    if (nWidth <= 0 || nHeight <= 0) return 1;
    // Destination columns and rows that land inside Dst.
    const int64_t tx0 = std::max<int64_t>(0, -int64_t(x)), ty0 = std::max<int64_t>(0, -int64_t(y));
    // t counts from the rectangle's own edge, not from Dst's, so clipping leaves the scale
    // unchanged.
    const int64_t tx1 = std::min<int64_t>(nWidth, int64_t(Dst.width_) - x);
    const int64_t ty1 = std::min<int64_t>(nHeight, int64_t(Dst.height_) - y);
    if (tx1 <= tx0 || ty1 <= ty0) return 1;
    // Nearest source column of every destination column (-1: outside this image).
    std::vector<int32_t> srcCol(size_t(tx1 - tx0));
    for (int64_t t = tx0; t < tx1; ++t) {
        // The division rounds down: 100 source columns on 40 destination columns give 0, 2, 5, 7
        // and so on.
        const int64_t s = xSrc + t * nSrcWidth / nWidth;
        srcCol[size_t(t - tx0)] = (s >= 0 && s < width_) ? int32_t(s) : -1;
    }
    for (int64_t t = ty0; t < ty1; ++t) {
        const int64_t sy = ySrc + t * nSrcHeight / nHeight;
        if (sy < 0 || sy >= height_) continue;
        const auto* srow = reinterpret_cast<const uint32_t*>(dib_.Row(int32_t(sy)));
        auto* drow = reinterpret_cast<uint32_t*>(Dst.dib_.Row(int32_t(y + t)));
        for (int64_t c = tx0; c < tx1; ++c)
            if (const int32_t sx = srcCol[size_t(c - tx0)]; sx >= 0) drow[x + c] = srow[sx];
    }
    return 1;
}

void cDIB32::GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW,
                            int32_t& bfH, bool StretchFit) const {
    if (!hDib()) return;
    if (DstW < width_ || DstH < height_ || StretchFit) {
        const float sx = float(DstW) / float(width_);
        const float sy = float(DstH) / float(height_);
        // The smaller ratio decides, as the other side would overflow the box. A 400 x 200 image
        // in a 100 x 100 box has ratios 0.25 and 0.5, so it becomes 100 x 50 at (0, 25).
        if (sx >= sy) {
            bfH = DstH;
            bfW = RoundHalfEven(double(sy * float(width_)));
        } else {
            bfW = DstW;
            bfH = RoundHalfEven(double(sx * float(height_)));
        }
    } else {
        bfW = width_;
        bfH = height_;
    }
    bfx = (DstW - bfW) / 2;
    bfy = (DstH - bfH) / 2;
}

}  // namespace zopra
