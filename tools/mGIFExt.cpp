/*
 * Gives all frames of a GIF the same transparency setting, colour index and mask, with progress
 * counted per frame and then reset.
 */
#include "mGIFExt.h"

namespace zopra {

void SetFramesTransparency(cGIF& Gif, bool UseTransparency, uint8_t Index, iProgress& Progress) {
    Progress.Max(Gif.FramesCount());
    for (int16_t n = 1; n <= Gif.FramesCount(); ++n) {
        Progress.Value(n);
        Gif.FrameUseTransparentColor(n, UseTransparency);
        Gif.FrameTransparentColorIndex(n, Index);
        Gif.FrameMask(n, Index);
    }
    Progress.Value(0);
}

}  // namespace zopra
