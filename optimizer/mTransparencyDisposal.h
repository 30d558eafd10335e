// First pass of the pipeline: drops transparency that no pixel uses, clears
// disposal methods whose effect the next frame hides, clears the last
// frame's disposal, and raises palette entry counts so that the background
// index, every transparent index and every pixel value lie inside the
// palette that applies to them.
#pragma once

#include "Progress.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Succeeds when every step ran; otherwise the error that stopped it
// (OutOfMemory when memory ran out), the steps done staying done.
cStatus NormalizeTransparencyAndDisposal(cGIF& Gif, iProgress& Progress);

}  // namespace zopra
