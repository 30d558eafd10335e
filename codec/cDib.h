// cDib: a bitmap of 1, 4, 8, 24 or 32 bits per pixel held in plain memory.
//
// Rows run top-down and are padded to whole 32-bit words. Indexed depths carry
// a colour table of 2^bpp entries of 4 bytes (blue, green, red, 0). The drawing
// operations (blits with copy/AND/OR, nearest-neighbour stretching, fills) work
// straight on this memory; no windowing system is involved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zopra {

// Raster operations understood by Stretch.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
// Nearest-neighbour sampling; surplus rows and columns are dropped, none blended.
inline constexpr int32_t STRETCH_DELETESCANS = 3;

// A colour exchanged as one value: red + green * 256 + blue * 65536.
constexpr uint32_t RGBColor(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

class cDib {
public:
    cDib() = default;
    ~cDib() = default;
    cDib(const cDib&) = delete;
    cDib& operator=(const cDib&) = delete;
    cDib(cDib&&) noexcept = default;
    cDib& operator=(cDib&&) noexcept = default;

    // Replaces the bitmap with a new one, all pixels 0 and a black colour
    // table. False (and an empty bitmap) for an unsupported depth, a size of
    // 0 or less, a pixel memory beyond 32-bit sizes, or no memory.
    bool Create(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp);
    // The bytes of pixel memory Create takes for these values; 0 when it
    // refuses them whatever the memory (so that a false Create of a size
    // above 0 means there was no memory).
    static int64_t CreateBytes(int32_t NewWidth, int32_t NewHeight, int32_t Newbpp) noexcept;
    void CloneTo(cDib& oDIB) const;
    void Destroy();

    // True when the bitmap exists (the test every caller uses).
    bool hDib() const noexcept { return bits_ != nullptr; }

    uint8_t* lpBits() noexcept { return bits_.get(); }
    const uint8_t* lpBits() const noexcept { return bits_.get(); }
    int32_t Width() const noexcept { return width_; }
    int32_t Height() const noexcept { return height_; }
    int32_t BPP() const noexcept { return bpp_; }
    int32_t BytesPerScanLine() const noexcept { return stride_; }
    int32_t Size() const noexcept { return size_; }

    // Row r of the pixel memory; r must be within 0 .. Height - 1.
    uint8_t* Row(int32_t r) noexcept { return bits_.get() + size_t(r) * size_t(stride_); }
    const uint8_t* Row(int32_t r) const noexcept { return bits_.get() + size_t(r) * size_t(stride_); }

    // Colour table, 4 bytes per entry. SetPalette sets size / 4 entries from
    // entry 0 (at most the table's length); GetPalette returns the whole table.
    // Both do nothing on an empty bitmap or one deeper than 8 bits.
    void SetPalette(std::span<const uint8_t> Palette);
    void GetPalette(std::vector<uint8_t>& Palette) const;
    // The table as stored (1024 bytes; entries past 2^bpp are unused).
    const std::array<uint8_t, 1024>& ColorTable() const noexcept { return colors_; }
    int32_t ColorCount() const noexcept { return (bpp_ >= 1 && bpp_ <= 8) ? (1 << bpp_) : 0; }

    // Pixel (x, y) as an RGB colour value (indexed depths through the table).
    // The caller keeps x and y inside the bitmap.
    uint32_t PixelColor(int32_t x, int32_t y) const noexcept;
    // Index of the colour-table entry nearest to Color (least squared
    // distance, lowest index among equals); 0 when there is no table.
    uint8_t NearestIndex(uint32_t Color) const noexcept;

    // Copies the nWidth x nHeight rectangle at (x, y) of Src into this bitmap
    // at (0, 0) without scaling, converting colours where the formats differ
    // (into an indexed bitmap each colour becomes its nearest table entry).
    // nWidth/nHeight <= 0 mean this bitmap's size. 0 when this bitmap is empty.
    int32_t LoadBlt(const cDib& Src, int32_t x = 0, int32_t y = 0, int32_t nWidth = 0,
                    int32_t nHeight = 0);

    // Draws the source rectangle of this bitmap onto the target rectangle of
    // Target with nearest-neighbour sampling and raster operation lROP
    // (SRCCOPY, SRCAND or SRCPAINT). nSrcWidth/nSrcHeight <= 0 mean this
    // bitmap's size. Indexed pixels draw as their table colours. Returns 0
    // and draws nothing when this bitmap or the target is empty.
    int32_t Stretch(cDib& Target, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                    int32_t xSrc = 0, int32_t ySrc = 0, int32_t nSrcWidth = 0,
                    int32_t nSrcHeight = 0, uint32_t lROP = SRCCOPY,
                    int32_t StretchMode = STRETCH_DELETESCANS) const;

    // Fills every pixel with Color (an RGB value); indexed bitmaps get the
    // index of the nearest table entry.
    void Cls(uint32_t Color = 0);

    // Changes the size keeping depth and colour table; scaled with
    // nearest-neighbour sampling when StretchDIB, else cut or padded with 0.
    void Resize(int32_t NewWidth, int32_t NewHeight, bool StretchDIB);

    // Where to draw this bitmap inside a DstW x DstH area: natural size and
    // centred when it fits (unless StretchFit), else shrunk proportionally.
    void GetBestFitInfo(int32_t DstW, int32_t DstH, int32_t& bfx, int32_t& bfy, int32_t& bfW,
                        int32_t& bfH, bool StretchFit = false) const;

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t, FreeDeleter> bits_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bpp_ = 0;
    int32_t stride_ = 0;
    int32_t size_ = 0;
    std::array<uint8_t, 1024> colors_{};
};

// A non-owning byte view of a bitmap's pixel memory: element (i, r) is byte i
// of row r. Accesses outside the memory throw std::out_of_range.
class PixelGrid {
public:
    explicit PixelGrid(cDib& dib) noexcept
        : bits_(dib.lpBits()), stride_(dib.BytesPerScanLine()), rows_(dib.Height()) {}
    uint8_t& operator()(int32_t i, int32_t r);
    int32_t Columns() const noexcept { return stride_; }
    int32_t Rows() const noexcept { return rows_; }

private:
    uint8_t* bits_;
    int32_t stride_;
    int32_t rows_;
};

// The same for 32-bit bitmaps: element (x, y) is the pixel's 4 bytes (blue,
// green, red, unused) read as one little-endian 32-bit value.
class PixelGrid32 {
public:
    explicit PixelGrid32(cDib& dib) noexcept
        : bits_(dib.BPP() == 32 ? dib.lpBits() : nullptr), width_(dib.Width()),
          height_(dib.BPP() == 32 ? dib.Height() : 0) {}
    uint32_t& operator()(int32_t x, int32_t y);
    int32_t Width() const noexcept { return width_; }
    int32_t Height() const noexcept { return height_; }

private:
    uint8_t* bits_;
    int32_t width_;
    int32_t height_;
};

// Highest pixel value of an 8-bit bitmap (padding excluded); -1 for a
// bitmap that is empty or not 8-bit.
int MaxPixelValue(const cDib& dib) noexcept;

// Rounds to the nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double v) noexcept;

}  // namespace zopra
