// The per-file optimization pipeline: runs the optimization passes over a
// loaded document in place and saves the result.
#pragma once

#include <cstdint>
#include <string>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// Frame optimization methods. "Use best" is not a method of its own: the
// batch run realises it by running the pipeline once with each.
inline constexpr int16_t MinimumBoundingRectangle = 0;
inline constexpr int16_t FrameDifferencing = 1;

struct OptimizeOptions {
    int16_t Method = MinimumBoundingRectangle;
    bool SecondPaletteOptimization = true;
    bool DisableInterlacing = true;
    bool RemoveComments = false;
};

// Runs every pass of the pipeline over Gif in place (everything but the
// save). False when one of the pipeline's own steps failed; a pass that
// fails does not stop the others. The document is consumed either way: run
// the pipeline on a freshly loaded copy for another method.
bool OptimizeDocument(cGIF& Gif, const OptimizeOptions& Options, iProgress& Progress);

}  // namespace zopra
