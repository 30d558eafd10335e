/*
 * Holds an uncompressed bitmap of 1, 4, 8, 24 or 32 bits per pixel and copies, scales, fills and
 * resizes it in memory. Create sets the size, row stride and zeroed pixel memory that the other
 * operations rely on, and Destroy returns the object to its empty state. Colours travel between
 * the operations as numbers with red in the low byte, while pixels and colour table entries are
 * stored blue first. Drawing onto an indexed bitmap goes through NearestIndex, so its colour table
 * has to be set before anything is drawn.
 */
#include "cDib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zopra {

namespace {

// A table entry takes four bytes: blue, green, red and a fourth that is not read here.
uint32_t EntryColor(const uint8_t* entry) noexcept {
    return RGBColor(entry[2], entry[1], entry[0]);
}

// Byte order in 24- and 32-bit pixels is blue, green, red.
uint32_t BgrToColor(const uint8_t* p) noexcept { return RGBColor(p[2], p[1], p[0]); }

// Works bitwise on whatever it is given, colours or palette indices. A code other than SRCAND and
// SRCPAINT acts as a plain copy.
uint32_t ApplyRop(uint32_t dst, uint32_t src, uint32_t rop) noexcept {
    switch (rop) {
        case SRCAND: return dst & src;
        case SRCPAINT: return dst | src;
        default: return src;
    }
}

// Reads and writes pixels of any supported depth as colours (for the direct
// depths) or as raw indices (for the indexed ones).
struct PixelAccess {
    // Does no bounds check: callers clip x and y first.
    static uint32_t Raw(const cDib& d, int32_t x, int32_t y) noexcept {
        const uint8_t* row = d.Row(y);
        switch (d.BPP()) {
            // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down
            // by 7 - 2 = 5.
            case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
            // Two pixels share a byte, and the even x has the high half.
            case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
            case 8: return row[x];
            case 24: return BgrToColor(row + size_t(x) * 3);
            default: return BgrToColor(row + size_t(x) * 4);
        }
    }
    // The counterpart of Raw: v is an index for depths up to 8 and a colour with red in the low
    // byte otherwise. Index bits beyond the depth are dropped, and neighbours sharing the byte
    // keep their value.
    static void Put(cDib& d, int32_t x, int32_t y, uint32_t v) noexcept {
        uint8_t* row = d.Row(y);
        switch (d.BPP()) {
            case 1: {
                const uint8_t bit = uint8_t(0x80u >> (x & 7));
                if (v & 1) row[x >> 3] |= bit; else row[x >> 3] &= uint8_t(~bit);
                break;
            }
            case 4: {
                uint8_t& b = row[x >> 1];
                b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | ((v & 0x0F) << 4));
                break;
            }
            case 8: row[x] = uint8_t(v); break;
            case 24: {
                uint8_t* p = row + size_t(x) * 3;
                p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v);
                break;
            }
            default: {
                uint8_t* p = row + size_t(x) * 4;
                // The fourth byte is kept at zero, as the fast path of Stretch and Cls also leave
                // it.
                p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); p[3] = 0;
                break;
            }
        }
    }
};

// False for depth 0 too, so a destroyed bitmap does not count as indexed.
bool Indexed(int32_t bpp) noexcept { return bpp >= 1 && bpp <= 8; }

// Colours of every possible source value of an indexed bitmap.
std::array<uint32_t, 256> TableColors(const cDib& d) noexcept {
    // Entries past the bitmap's colour count stay 0, which is black.
    std::array<uint32_t, 256> out{};
    const int32_t n = d.ColorCount();
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = EntryColor(d.ColorTable().data() + 4 * i);
    return out;
}

}  // namespace

// The pixel memory comes from calloc in Create, so it has to go back through free, not delete.
void cDib::FreeDeleter::operator()(uint8_t* p) const noexcept { std::free(p); }

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Results outside the int32_t range
// are clamped to its ends.
int32_t RoundHalfEven(double v) noexcept {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even.
    const double r = std::nearbyint(v);
    // The negated comparison also catches NaN, for which the conversion to an integer would be
    // undefined.
    if (!(r >= double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (r > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// Returns -1 when there is no 8-bit bitmap to look at, which differs from 0, the answer for a
// bitmap whose pixels are all index 0. The scan ends after the row in which 255 turns up, since
// nothing can exceed it.
int MaxPixelValue(const cDib& dib) noexcept {
    if (dib.BPP() != 8 || !dib.hDib()) return -1;
    // A running maximum of bytes (which the compiler does many bytes at a
    // time), not max_element, which tracks a position pixel by pixel.
    uint8_t m = 0;
    for (int32_t y = 0; y < dib.Height() && m < 255; ++y) {
        const uint8_t* row = dib.Row(y);
        for (int32_t x = 0; x < dib.Width(); ++x) m = std::max(m, row[x]);
    }
    return m;
}

// Returns 0 for a size or depth that cannot be created. The upper limit is there because Create
// stores the size in an int32_t.
int64_t cDib::CreateBytes(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp) noexcept {
    if (NewWidth <= 0 || NewHeight <= 0) return 0;
    if (Newbpp != 1 && Newbpp != 4 && Newbpp != 8 && Newbpp != 24 && Newbpp != 32) return 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    const int64_t stride = ((int64_t(NewWidth) * Newbpp + 31) / 32) * 4;
    const int64_t size = stride * NewHeight;
    return size > std::numeric_limits<int32_t>::max() ? 0 : size;
}

// The old bitmap is given up first, so after a failure the object is empty rather than unchanged.
// A new indexed bitmap starts with an all-black table.
bool cDib::Create(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp) {
    Destroy();
    const int64_t size = CreateBytes(NewWidth, NewHeight, Newbpp);
    if (size == 0) return false;
    const int64_t stride = size / NewHeight;
    // calloc: new memory reads as zero, and large untouched bitmaps cost no RSS.
    auto* mem = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
    if (!mem) return false;
    bits_.reset(mem);
    width_ = NewWidth;
    height_ = NewHeight;
    bpp_ = Newbpp;
    stride_ = int32_t(stride);
    size_ = int32_t(size);
    colors_.fill(0);
    return true;
}

void cDib::CloneTo(cDib& oDIB) const {
    // Create destroys its target first, so cloning onto itself would lose the pixels before they
    // are copied.
    if (&oDIB == this) return;
    if (!hDib()) {
        oDIB.Destroy();
        return;
    }
    if (!oDIB.Create(width_, height_, bpp_)) return;
    // Has to follow Create, which clears the table. Equal size and depth give equal strides, so
    // the pixels can then be copied as one block.
    oDIB.colors_ = colors_;
    std::memcpy(oDIB.bits_.get(), bits_.get(), size_t(size_));
}

void cDib::Destroy() {
    bits_.reset();
    width_ = height_ = bpp_ = stride_ = size_ = 0;
    colors_.fill(0);
}

void cDib::SetPalette(std::span<const uint8_t> Palette) {
    if (!hDib() || !Indexed(bpp_)) return;
    // An incomplete last entry is ignored and surplus entries are cut off: 10 bytes set two
    // entries. Entries beyond the given ones keep their old colours.
    const size_t bytes = std::min(Palette.size() / 4 * 4, size_t(ColorCount()) * 4);
    std::memcpy(colors_.data(), Palette.data(), bytes);
}

// Without a colour table the caller's vector is left as it was, not emptied.
void cDib::GetPalette(std::vector<uint8_t>& Palette) const {
    if (!hDib() || !Indexed(bpp_)) return;
    Palette.assign(colors_.begin(), colors_.begin() + ColorCount() * 4);
}

// The coordinates must lie inside the bitmap; nothing is checked here.
uint32_t cDib::PixelColor(int32_t x, int32_t y) const noexcept {
    const uint32_t raw = PixelAccess::Raw(*this, x, y);
    return Indexed(bpp_) ? EntryColor(colors_.data() + 4 * raw) : raw;
}

// Compares squared distances in red, green and blue: differences of 2, 0 and 3 give 4 + 0 + 9 =
// 13. Of equally near entries the lowest index wins, so duplicate colours resolve to the first
// one.
uint8_t cDib::NearestIndex(uint32_t Color) const noexcept {
    const int32_t n = ColorCount();
    const int32_t r = int32_t(Color & 0xFF), g = int32_t((Color >> 8) & 0xFF), b = int32_t((Color >> 16) & 0xFF);
    int32_t best = 0;
    int64_t bestDist = std::numeric_limits<int64_t>::max();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = colors_.data() + 4 * i;
        const int32_t dr = r - e[2], dg = g - e[1], db = b - e[0];
        const int64_t dist = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
            if (dist == 0) break;
        }
    }
    return uint8_t(best);
}

// Copies from position (x, y) of Src to the top left corner of this bitmap, without scaling.
// Returns 0 only when one of the two has no pixels; an empty overlap still counts as success.
int32_t cDib::LoadBlt(const cDib& Src, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight) {
    if (!hDib() || !Src.hDib()) return 0;
    if (nWidth <= 0) nWidth = width_;
    if (nHeight <= 0) nHeight = height_;
    // Only the part that lies inside both bitmaps is copied.
    const int32_t x0 = std::max(0, -x), y0 = std::max(0, -y);
    // w and h are end positions in this bitmap, not lengths. With x = -3 and a source 10 wide,
    // columns 3 to 12 are filled from source columns 0 to 9, as far as this bitmap reaches.
    const int32_t w = std::min({nWidth, width_, Src.width_ - x});
    const int32_t h = std::min({nHeight, height_, Src.height_ - y});
    if (w <= x0 || h <= y0) return 1;

    if (Indexed(bpp_) && Indexed(Src.bpp_)) {
        // Map every source index once through the colours of both tables.
        std::array<uint8_t, 256> map{};
        const auto colors = TableColors(Src);
        for (int32_t i = 0; i < Src.ColorCount(); ++i) map[size_t(i)] = NearestIndex(colors[size_t(i)]);
        for (int32_t r = y0; r < h; ++r)
            for (int32_t c = x0; c < w; ++c)
                PixelAccess::Put(*this, c, r, map[PixelAccess::Raw(Src, x + c, y + r)]);
        return 1;
    }
    for (int32_t r = y0; r < h; ++r) {
        for (int32_t c = x0; c < w; ++c) {
            const uint32_t color = Src.PixelColor(x + c, y + r);
            // A direct-colour source has no small table to map beforehand, so an indexed target
            // needs a search for each pixel.
            PixelAccess::Put(*this, c, r, Indexed(bpp_) ? NearestIndex(color) : color);
        }
    }
    return 1;
}

// Draws a rectangle of this bitmap, scaled, at (x, y) of Target and combines it with what is
// there. Source sizes of 0 or less mean the whole bitmap, while target sizes of 0 or less draw
// nothing and still return 1.
int32_t cDib::Stretch(cDib& Target, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                      int32_t xSrc, int32_t ySrc, int32_t nSrcWidth, int32_t nSrcHeight,
                      uint32_t lROP, int32_t /*StretchMode*/) const {
    if (!hDib() || !Target.hDib()) return 0;
    if (nSrcWidth <= 0) nSrcWidth = width_;
    if (nSrcHeight <= 0) nSrcHeight = height_;
    if (nWidth <= 0 || nHeight <= 0) return 1;

    // Target columns and rows that land inside the target bitmap.
    const int32_t tx0 = std::max(0, -x), ty0 = std::max(0, -y);
    // The bounds are offsets within the drawn rectangle: x = -2, a width of 5 and a target 4 wide
    // give offsets 2 to 4, which land in target columns 0 to 2.
    const int32_t tx1 = int32_t(std::min<int64_t>(nWidth, int64_t(Target.width_) - x));
    const int32_t ty1 = int32_t(std::min<int64_t>(nHeight, int64_t(Target.height_) - y));
    if (tx1 <= tx0 || ty1 <= ty0) return 1;

    // Nearest-neighbour source column of every target column; -1 where it
    // falls outside this bitmap (nothing is drawn there).
    std::vector<int32_t> srcCol(size_t(tx1 - tx0));
    for (int32_t t = tx0; t < tx1; ++t) {
        // t counts from the unclipped left edge, so clipping does not shift the picture.
        // Stretching 4 columns to 8 takes column 5 * 4 / 8 = 2 for t = 5.
        const int64_t s = xSrc + int64_t(t) * nSrcWidth / nWidth;
        srcCol[size_t(t - tx0)] = (s >= 0 && s < width_) ? int32_t(s) : -1;
    }
    const bool srcIndexed = Indexed(bpp_);
    const bool dstIndexed = Indexed(Target.bpp_);
    const auto srcColors = srcIndexed ? TableColors(*this) : std::array<uint32_t, 256>{};

    // Fast path for the common case: 8-bit source onto a 32-bit target.
    const bool fast = bpp_ == 8 && Target.bpp_ == 32;
    for (int32_t t = ty0; t < ty1; ++t) {
        const int64_t sy = ySrc + int64_t(t) * nSrcHeight / nHeight;
        if (sy < 0 || sy >= height_) continue;
        const int32_t ty = y + t;
        if (fast) {
            const uint8_t* srow = Row(int32_t(sy));
            auto* drow = reinterpret_cast<uint32_t*>(Target.Row(ty));
            for (int32_t c = tx0; c < tx1; ++c) {
                const int32_t sx = srcCol[size_t(c - tx0)];
                if (sx < 0) continue;
                // 32-bit pixels hold blue, green, red: the swapped RGB value.
                const uint32_t col = srcColors[srow[sx]];
                const uint32_t bgr = ((col & 0xFF) << 16) | (col & 0xFF00) | ((col >> 16) & 0xFF);
                uint32_t& d = drow[x + c];
                // The mask clears the unused top byte, so the stored pixel has it zero, as with
                // PixelAccess::Put.
                d = ApplyRop(d & 0x00FFFFFFu, bgr, lROP);
            }
            continue;
        }
        for (int32_t c = tx0; c < tx1; ++c) {
            const int32_t sx = srcCol[size_t(c - tx0)];
            if (sx < 0) continue;
            const uint32_t raw = PixelAccess::Raw(*this, sx, int32_t(sy));
            const uint32_t color = srcIndexed ? srcColors[raw] : raw;
            if (dstIndexed) {
                // Indexed targets combine indices, as a device does on palette bitmaps.
                const uint32_t idx = Target.NearestIndex(color);
                const uint32_t cur = PixelAccess::Raw(Target, x + c, ty);
                PixelAccess::Put(Target, x + c, ty, ApplyRop(cur, idx, lROP));
            } else {
                const uint32_t cur = PixelAccess::Raw(Target, x + c, ty);
                PixelAccess::Put(Target, x + c, ty, ApplyRop(cur, color, lROP));
            }
        }
    }
    return 1;
}

void cDib::Cls(uint32_t Color) {
    if (!hDib()) return;
    Color &= 0x00FFFFFFu;
    if (bpp_ == 8) {
        // Fills the row padding as well, which is harmless because it holds no pixels.
        std::memset(bits_.get(), NearestIndex(Color), size_t(size_));
        return;
    }
    if (bpp_ == 32) {
        const uint32_t bgr = ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
        auto* p = reinterpret_cast<uint32_t*>(bits_.get());
        // Rows of 32-bit pixels need no padding, so width times height covers the whole buffer.
        std::fill(p, p + size_t(width_) * size_t(height_), bgr);
        return;
    }
    const uint32_t v = Indexed(bpp_) ? NearestIndex(Color) : Color;
    for (int32_t r = 0; r < height_; ++r)
        for (int32_t c = 0; c < width_; ++c) PixelAccess::Put(*this, c, r, v);
}

// Builds the new bitmap aside and swaps it in at the end, so a size that cannot be created leaves
// this one unchanged. Without StretchDIB the picture stays at the top left at its old scale, cut
// off or surrounded by zero pixels.
void cDib::Resize(int32_t NewWidth, int32_t NewHeight, bool StretchDIB) {
    if (!hDib()) return;
    cDib tmp;
    if (!tmp.Create(NewWidth, NewHeight, bpp_)) return;
    tmp.colors_ = colors_;
    if (Indexed(bpp_)) {
        // Copy indices unchanged: a blit through the colours would merge equal entries.
        for (int32_t r = 0; r < NewHeight; ++r) {
            const int32_t sr = StretchDIB ? int32_t(int64_t(r) * height_ / NewHeight) : r;
            if (sr >= height_) break;
            for (int32_t c = 0; c < NewWidth; ++c) {
                const int32_t sc = StretchDIB ? int32_t(int64_t(c) * width_ / NewWidth) : c;
                if (sc >= width_) break;
                PixelAccess::Put(tmp, c, r, PixelAccess::Raw(*this, sc, sr));
            }
        }
    } else if (StretchDIB) {
        Stretch(tmp, 0, 0, NewWidth, NewHeight, 0, 0, width_, height_, SRCCOPY);
    } else {
        // Source and target rectangles have the same size, so this is an unscaled copy that
        // Stretch clips to the new bitmap.
        Stretch(tmp, 0, 0, width_, height_, 0, 0, width_, height_, SRCCOPY);
    }
    *this = std::move(tmp);
}

// Finds the centred rectangle that shows the picture in DstW by DstH with its proportions kept. A
// picture that already fits keeps its size unless StretchFit asks for enlarging. Without a bitmap
// the outputs are not written.
void cDib::GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW,
                          int32_t& bfH, bool StretchFit) const {
    if (!hDib()) return;
    if (width_ <= DstW && height_ <= DstH && !StretchFit) {
        bfW = width_;
        bfH = height_;
    } else {
        const float sx = float(DstW) / float(width_);
        const float sy = float(DstH) / float(height_);
        // The smaller ratio decides, or the other side would stick out: 200 by 100 into 100 by 100
        // has ratios 0.5 and 1, giving 100 by 50 at offset (0, 25).
        if (sx < sy) {
            bfW = DstW;
            bfH = RoundHalfEven(double(sx * float(height_)));
        } else {
            bfH = DstH;
            bfW = RoundHalfEven(double(sy * float(width_)));
        }
    }
    bfx = (DstW - bfW) / 2;
    bfy = (DstH - bfH) / 2;
}

// i is a byte offset bounded by the stride, so padding bytes can be reached too. The returned
// reference points straight into the pixel memory.
uint8_t& PixelGrid::operator()(int32_t i, int32_t r) {
    if (!bits_ || i < 0 || i >= stride_ || r < 0 || r >= rows_)
        throw std::out_of_range("pixel grid access outside the bitmap");
    return bits_[size_t(r) * size_t(stride_) + size_t(i)];
}

uint32_t& PixelGrid32::operator()(int32_t x, int32_t y) {
    if (!bits_ || x < 0 || x >= width_ || y < 0 || y >= height_)
        throw std::out_of_range("pixel grid access outside the bitmap");
    // Steps by the width in pixels instead of a stride, which holds because 32-bit rows have no
    // padding.
    return reinterpret_cast<uint32_t*>(bits_)[size_t(y) * size_t(width_) + size_t(x)];
}

}  // namespace zopra
