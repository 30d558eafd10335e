// Trims every frame that uses a transparent colour to the smallest rectangle
// holding its opaque pixels, and removes frames (other than the first) that
// are transparent all over, adding their delay to the previous frame.
#pragma once

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// True when the pass ran to the end.
bool CropTransparentBorders(cGIF& Gif, iProgress& Progress);

}  // namespace zopra
