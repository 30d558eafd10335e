/*
 * Edits a document's frames in place, one after another, setting each one's transparency before
 * its mask.
 */
#include "mGIFExt.h"

namespace zopra {

void SetFramesTransparency(cGIF& Gif, bool UseTransparency, uint8_t Index, iProgress& Progress) {
    Progress.Max(Gif.FramesCount());
    // An int counter can pass 32767, the most frames a document holds; an int16_t could not, and
    // the loop would never end.
    for (int k = 1; k <= Gif.FramesCount(); ++k) {
        const auto n = int16_t(k);
        Progress.Value(n);
        Progress.CheckStop();
        Gif.FrameUseTransparentColor(n, UseTransparency);
        Gif.FrameTransparentColorIndex(n, Index);
        Gif.FrameMask(n, Index);
    }
    Progress.Value(0);
}

}  // namespace zopra
