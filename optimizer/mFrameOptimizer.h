// Frame optimization: shrinks an animation by what consecutive frames have
// in common, either by cropping each frame to the rectangle that changes
// (minimum bounding rectangle) or by making every pixel that repeats the
// previous frame transparent (frame differencing). Also the frame crop that
// the border cropping uses.
#pragma once

#include <cstdint>

#include "FrameGeometry.h"
#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Method is MinimumBoundingRectangle or FrameDifferencing (mGIFOptimizer.h).
// Succeeds when the pass ran to the end; otherwise the first error (a
// frame that could not be cut is passed over, memory that runs out ends
// the pass).
cStatus OptimizeFrames(cGIF& Gif, int16_t Method, iProgress& Progress);

// Cuts frame nFrame to r (in the frame's own coordinates, inside the frame,
// not empty) and moves the frame so that every kept pixel keeps its place on
// the screen. The frame is left unchanged when it fails: OptimizationFailed
// for a rectangle it cannot take, OutOfMemory when the cut frame finds no
// memory.
cStatus CropFrame(cGIF& Gif, int16_t nFrame, const Rect& r);

}  // namespace zopra
