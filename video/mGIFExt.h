// Whole-document edits of the video converter.
#pragma once

#include <cstdint>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// Makes colour Index transparent in every frame (or, with UseTransparency
// false, every frame opaque again) and rebuilds each frame's mask. Progress
// runs from 1 to the frame count and ends at 0.
void SetFramesTransparency(cGIF& Gif, bool UseTransparency, uint8_t Index, iProgress& Progress);

}  // namespace zopra
