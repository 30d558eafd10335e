/*
 * Rebuilds one document inside another: Copy is emptied, its frames are added in ascending order
 * and filled one at a time, and the settings of the whole document follow. Whatever Copy held
 * before is lost, so Source and Copy must be different objects.
 */
#include "CopyDocument.h"

#include <cstring>

namespace zopra {

void CopyDocument(const cGIF& Source, cGIF& Copy) {
    Copy.Destroy();
    // The counter is an int, so it can step past the largest int16_t frame number and end the
    // loop.
    for (int k = 1; k <= Source.FramesCount(); ++k) {
        const auto n = int16_t(k);
        // A frame inserted without a size gets no bitmaps; the copies below
        // make them, so no pixel memory is made twice.
        Copy.FrameInsert(n, 0, 0);
        Source.FrameDIBXOR(n).CloneTo(Copy.FrameDIBXOR(n));
        Source.FrameDIBAND(n).CloneTo(Copy.FrameDIBAND(n));
        Copy.FrameLeft(n, Source.FrameLeft(n));
        Copy.FrameTop(n, Source.FrameTop(n));
        Copy.FrameDelay(n, Source.FrameDelay(n));
        Copy.FrameInterlaced(n, Source.FrameInterlaced(n));
        Copy.FrameDisposalMethod(n, Source.FrameDisposalMethod(n));
        Copy.FrameUseTransparentColor(n, Source.FrameUseTransparentColor(n));
        Copy.FrameTransparentColorIndex(n, Source.FrameTransparentColorIndex(n));
        Copy.FrameUserInput(n, Source.FrameUserInput(n));
        Copy.LocalPaletteUsed(n, Source.LocalPaletteUsed(n));
        Copy.LocalPaletteSorted(n, Source.LocalPaletteSorted(n));
        Copy.LocalPaletteEntries(n, Source.LocalPaletteEntries(n));
        // The full table is copied whatever the entry count says, so entries beyond the count
        // match as well.
        std::memcpy(Copy.lpLocalPalette(n), Source.lpLocalPalette(n), 1024);
        for (size_t c = 0; c < Source.FrameCommentCount(n); ++c) Copy.FrameCommentAdd(n);
    }
    for (size_t c = 0; c < Source.TrailingCommentCount(); ++c) Copy.TrailingCommentAdd();
    Copy.CopyFileAttributes(Source);
    Copy.GlobalPaletteExists(Source.GlobalPaletteExists());
    Copy.GlobalPaletteSorted(Source.GlobalPaletteSorted());
    Copy.GlobalPaletteEntries(Source.GlobalPaletteEntries());
    std::memcpy(Copy.lpGlobalPalette(), Source.lpGlobalPalette(), 1024);
}

}  // namespace zopra
