// mDither8bpp: reduction of true-colour frames to the 216-colour halftone
// palette (six levels a channel), pixel by pixel without diffusion: each
// channel is rounded to the nearest of 0, 51, 102, 153, 204, 255 and the
// entry is r + 6 g + 36 b. The tables are constant; nothing needs setting up
// and calls share no state.
#pragma once

#include <cstdint>

#include "cDib.h"
#include "cPal8bpp.h"

namespace zopra {

// Makes Dst8 an 8-bit bitmap of Src32's size whose pixels are the halftone
// indexes of Src32's pixels (a 32-bit bitmap: blue, green, red, unused) and
// whose colour table is Palette's table. Unless KeepPalette, Palette is
// first made the halftone palette (CreateHalfTone(4), 216 entries); with
// KeepPalette it is used as it is. Throws std::invalid_argument when Src32 is
// not an existing 32-bit bitmap or is Dst8 itself (Dst8 and Palette are then
// untouched) and std::bad_alloc when Dst8 cannot be made.
void ConvertTo8bpp(const cDib& Src32, cDib& Dst8, cPal8bpp& Palette, bool KeepPalette);

// The byte at column x of row y of an 8-bit bitmap (x may reach into the row
// padding). Throws std::out_of_range outside the rows.
uint8_t PixelIndexAt(const cDib& Dib8, int32_t x, int32_t y);

}  // namespace zopra
