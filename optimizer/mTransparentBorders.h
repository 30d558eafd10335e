// Trims every frame that uses a transparent colour to the smallest rectangle
// holding its opaque pixels, and removes frames (other than the first) that
// are transparent all over, adding their delay to the previous frame.
#pragma once

#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Succeeds when the pass ran to the end; otherwise the first error (a
// frame that could not be cut is passed over, memory that runs out ends
// the pass).
cStatus CropTransparentBorders(cGIF& Gif, iProgress& Progress);

}  // namespace zopra
