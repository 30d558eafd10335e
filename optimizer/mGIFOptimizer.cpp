#include "mGIFOptimizer.h"

#include <exception>

#include "mFrameOptimizer.h"
#include "mPaletteMerge.h"
#include "mPaletteReduction.h"
#include "mTransparencyDisposal.h"
#include "mTransparentBorders.h"

namespace zopra {

namespace {

// Cuts every palette down to the colours in use, then moves local palettes
// onto the global one where it has room.
void OptimizePalettes(cGIF& Gif, iProgress& Progress) {
    ReduceGlobalPalette(Gif, Progress);
    Progress.Max(Gif.FramesCount());
    for (int f = 1; f <= Gif.FramesCount(); ++f) {
        Progress.Value(f);
        Progress.CheckStop();
        ReduceLocalPalette(Gif, int16_t(f));
    }
    Progress.Value(0);
    if (Gif.FramesCount() > 1) MergeLocalPalettes(Gif, Progress);
}

}  // namespace

bool OptimizeDocument(cGIF& Gif, const OptimizeOptions& Options, iProgress& Progress) {
    // The passes trap their own errors and report them by their results,
    // which do not stop the pipeline: each later pass works on the document
    // as the earlier one left it.
    try {
        NormalizeTransparencyAndDisposal(Gif, Progress);
        OptimizePalettes(Gif, Progress);
        if (Gif.FramesCount() > 1) OptimizeFrames(Gif, Options.Method, Progress);
        CropTransparentBorders(Gif, Progress);
        // Frame optimization and cropping drop pixels, and with them colours.
        if (Options.SecondPaletteOptimization && Gif.FramesCount() > 1) OptimizePalettes(Gif, Progress);

        for (int k = 1; k <= Gif.FramesCount(); ++k) {
            const auto f = int16_t(k);
            if (Options.DisableInterlacing) Gif.FrameInterlaced(f, false);
            if (Options.RemoveComments) Gif.FrameCommentRemoveAll(f);
        }
        if (Options.RemoveComments) Gif.TrailingCommentRemoveAll();
        return true;
    } catch (const std::exception&) {
        Progress.Value(0);
        return false;
    }
}

}  // namespace zopra
