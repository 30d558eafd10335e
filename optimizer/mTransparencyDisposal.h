// First pass of the pipeline: drops transparency that no pixel uses, clears
// disposal methods whose effect the next frame hides, clears the last
// frame's disposal, and raises palette entry counts so that the background
// index, every transparent index and every pixel value lie inside the
// palette that applies to them.
#pragma once

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// True when every step ran; false when an error stopped it (the steps done
// stay done).
bool NormalizeTransparencyAndDisposal(cGIF& Gif, iProgress& Progress);

}  // namespace zopra
