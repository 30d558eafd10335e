/*
 * Builds a one-frame GIF by plain copies once image, index map and palette are known to fit
 * together. The palette goes into the global colour table and from there into the frame's table
 * and its bitmap, so all three agree on what an index means. The index map is then the frame's
 * pixels as it stands; no colour is matched here, and Image gives only its size.
 */
#include "mIndexedGIF.h"

#include <cstring>
#include <span>

#include "cDIB32.h"
#include "cDither8bpp.h"
#include "cGIF.h"
#include "cPal32.h"

namespace zopra {

namespace {
// A GIF stores its sizes in 16 bits.
constexpr int32_t kMaxGifSide = 65535;
}  // namespace

cStatus SaveIndexedGIF(const cDIB32& Image, const cPal32& Palette, const cDither8bpp& Dither,
                       int32_t TransparentIndex, const std::filesystem::path& FileName) {
    auto fail = [](const char* reason) { return cStatus(eError::CannotEncode, reason); };
    const int32_t width = Image.Width(), height = Image.Height();
    if (!Dither.PalIDPtr() || Dither.PalIDWidth() != width || Dither.PalIDHeight() != height)
        return fail("the index map does not match the image");
    if (width > kMaxGifSide || height > kMaxGifSide) return fail("a GIF holds at most 65535 pixels a side");
    const int32_t entries = Palette.MaxCount();
    if (entries < 1 || !Palette.PalettePtr()) return fail("the palette is empty");

    cGIF gif;
    gif.FrameInsert(1, width, height);
    gif.LoopExtension(false);  // a still image
    std::memcpy(gif.lpGlobalPalette(), Palette.PalettePtr(), size_t(entries) * 4);
    gif.GlobalPaletteExists(true);
    gif.GlobalPaletteEntries(int16_t(entries));
    std::memcpy(gif.lpLocalPalette(1), gif.lpGlobalPalette(), 1024);
    gif.LocalPaletteEntries(1, int16_t(entries));
    cDib& pixels = gif.FrameDIBXOR(1);
    // The map is copied as one block, so both sides need the same bytes per row, padding included.
    // A frame without a bitmap or of another size is refused before the copy could overrun it or
    // shift its rows.
    if (!pixels.hDib() || int64_t(pixels.Size()) != int64_t(Dither.PalIDBytesPerScanLine()) * height)
        return cStatus(eError::OutOfMemory, "no memory for the frame");
    std::memcpy(pixels.lpBits(), Dither.PalIDPtr(), size_t(pixels.Size()));
    pixels.SetPalette(std::span<const uint8_t>(gif.lpGlobalPalette(), 1024));
    // An index outside the palette counts as no transparency: with 16 entries, 15 is used, while
    // 16 and -1 switch the flag off and store 0.
    const bool useTransparent = TransparentIndex >= 0 && TransparentIndex < entries;
    gif.FrameUseTransparentColor(1, useTransparent);
    gif.FrameTransparentColorIndex(1, uint8_t(useTransparent ? TransparentIndex : 0));
    gif.FrameMask(1, gif.FrameTransparentColorIndex(1));
    return gif.Save(FileName);
}

}  // namespace zopra
