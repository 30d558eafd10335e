// Moves frames from their local palettes onto the global palette wherever
// the global palette has room for the colours it lacks, so that the file
// carries fewer colour tables.
#pragma once

#include <cstdint>

#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Returns the number of frames moved onto the global palette, -1 on error,
// which Error (when given) gets (OutOfMemory when memory ran out).
int16_t MergeLocalPalettes(cGIF& Gif, iProgress& Progress, cError* Error = nullptr);

}  // namespace zopra
