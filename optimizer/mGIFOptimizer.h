// The per-file optimization pipeline: runs the optimization passes over a
// loaded document in place and saves the result.
#pragma once

#include <cstdint>
#include <string>

#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// The frame optimization method, by the values the settings file stores
// ("Optimization method"). The pipeline runs the first two; the batch run
// realises the others by running the pipeline once with each of them:
// - UseBest keeps the smaller result (the minimum bounding rectangle one on
//   a tie);
// - UseMaximum also rebuilds the animation from its played pictures,
//   encodes each result with the searching encoder (cLZWEncoderMax), and
//   keeps the smallest candidate that plays the same as the original.
enum eMethod : int16_t {
    MinimumBoundingRectangle = 0,
    FrameDifferencing = 1,
    UseBest = 2,
    UseMaximum = 3,
};

// The method a stored value names; values out of range give the default.
inline eMethod MethodFromValue(int Value) noexcept {
    return Value >= MinimumBoundingRectangle && Value <= UseMaximum ? eMethod(Value) : MinimumBoundingRectangle;
}

struct OptimizeOptions {
    eMethod Method = MinimumBoundingRectangle;
    bool SecondPaletteOptimization = true;
    bool DisableInterlacing = true;
    bool RemoveComments = false;
};

// Runs every pass of the pipeline over Gif in place (everything but the
// save). Fails when one of the pipeline's own steps failed
// (OptimizationFailed), or when memory ran out in any pass (OutOfMemory);
// a pass that fails otherwise does not stop the others. The document is
// consumed either way: run the pipeline on a freshly loaded copy for
// another method.
cStatus OptimizeDocument(cGIF& Gif, const OptimizeOptions& Options, iProgress& Progress);

}  // namespace zopra
