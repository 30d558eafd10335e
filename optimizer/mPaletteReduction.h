// Removal of unused palette entries: cuts a palette down to the colours that
// pixels use, keeping their order, and renumbers the pixels, the transparent
// indices and (for the global palette) the background index to match.
#pragma once

#include <cstdint>

#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Works on the global palette and every frame that uses it; drops a global
// palette that no frame uses. Returns the number of entries removed (0
// without a global palette, also when it was just dropped), -1 on error,
// which Error (when given) gets (OutOfMemory when memory ran out).
int16_t ReduceGlobalPalette(cGIF& Gif, iProgress& Progress, cError* Error = nullptr);

// Works on frame nFrame's local palette. Returns the number of entries
// removed (0 when the frame has none), -1 on error, which Error (when
// given) gets. Leaves progress alone.
int16_t ReduceLocalPalette(cGIF& Gif, int16_t nFrame, cError* Error = nullptr);

}  // namespace zopra
