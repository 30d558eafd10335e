#include "mGIFOptimizer.h"

#include <exception>
#include <utility>

#include "mFrameOptimizer.h"
#include "mPaletteMerge.h"
#include "mPaletteReduction.h"
#include "mTransparencyDisposal.h"
#include "mTransparentBorders.h"

namespace zopra {

namespace {

// A pass's failure that ends the pipeline: memory that ran out, which the
// later passes would need as well. Other failures leave the document as the
// pass left it, for the next pass.
struct cOutOfMemory {
    cError Error;
};

void Check(cStatus Status) {
    if (Status.Code() == eError::OutOfMemory) throw cOutOfMemory{Status.Error()};
}

void Check(int16_t Count, cError& Error) {
    if (Count < 0) Check(cStatus(std::move(Error)));
}

// Cuts every palette down to the colours in use, then moves local palettes
// onto the global one where it has room.
void OptimizePalettes(cGIF& Gif, iProgress& Progress) {
    cError error;
    Check(ReduceGlobalPalette(Gif, Progress, &error), error);
    Progress.Max(Gif.FramesCount());
    for (int f = 1; f <= Gif.FramesCount(); ++f) {
        Progress.Value(f);
        Progress.CheckStop();
        Check(ReduceLocalPalette(Gif, int16_t(f), &error), error);
    }
    Progress.Value(0);
    if (Gif.FramesCount() > 1) Check(MergeLocalPalettes(Gif, Progress, &error), error);
}

}  // namespace

cStatus OptimizeDocument(cGIF& Gif, const OptimizeOptions& Options, iProgress& Progress) {
    // The passes trap their own errors and report them by their results,
    // which do not stop the pipeline (each later pass works on the document
    // as the earlier one left it), but for memory that ran out.
    try {
        Check(NormalizeTransparencyAndDisposal(Gif, Progress));
        OptimizePalettes(Gif, Progress);
        if (Gif.FramesCount() > 1) Check(OptimizeFrames(Gif, Options.Method, Progress));
        Check(CropTransparentBorders(Gif, Progress));
        // Frame optimization and cropping drop pixels, and with them colours.
        if (Options.SecondPaletteOptimization && Gif.FramesCount() > 1) OptimizePalettes(Gif, Progress);

        for (int k = 1; k <= Gif.FramesCount(); ++k) {
            const auto f = int16_t(k);
            if (Options.DisableInterlacing) Gif.FrameInterlaced(f, false);
            if (Options.RemoveComments) Gif.FrameCommentRemoveAll(f);
        }
        if (Options.RemoveComments) Gif.TrailingCommentRemoveAll();
        return {};
    } catch (cOutOfMemory& e) {
        Progress.Value(0);
        return std::move(e.Error);
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::OptimizationFailed);
    }
}

}  // namespace zopra
