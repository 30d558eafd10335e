// Saving a dithered image as a one-frame GIF with our own writer: the
// palette tool window and zopra-cli palette both save this way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "cError.h"

namespace zopra {

class cDIB32;
class cDither8bpp;
class cPal32;

// Writes FileName as a single-image GIF of Image's size: the colour table
// holds Palette's first MaxCount colours in table order, the pixels are
// Dither's index map, and entry TransparentIndex is the transparent colour
// when 0 <= TransparentIndex < MaxCount (-1: none). The file is replaced
// atomically, so a failure leaves an existing file as it was. Fails with
// CannotEncode when the index map does not match the image, the palette is
// empty or the picture is too large for a GIF, with OutOfMemory, or as
// cGIF::Save when the file cannot be written.
cStatus SaveIndexedGIF(const cDIB32& Image, const cPal32& Palette, const cDither8bpp& Dither,
                       int32_t TransparentIndex, const std::filesystem::path& FileName);

}  // namespace zopra
