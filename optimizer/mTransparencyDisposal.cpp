#include "mTransparencyDisposal.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "FrameGeometry.h"

namespace zopra {

namespace {

bool HasPixelValue(const cDib& Dib, uint8_t Value) {
    if (!HasPixels(Dib)) return false;
    for (int32_t y = 0; y < Dib.Height(); ++y) {
        const uint8_t* row = Dib.Row(y);
        if (std::find(row, row + Dib.Width(), Value) != row + Dib.Width()) return true;
    }
    return false;
}

}  // namespace

cStatus NormalizeTransparencyAndDisposal(cGIF& Gif, iProgress& Progress) {
    try {
        const int16_t n = Gif.FramesCount();
        Progress.Max(2 * int32_t(n));

        // Transparency that no pixel uses is dropped; frames without
        // transparency get index 0.
        for (int k = 1; k <= n; ++k) {
            const auto f = int16_t(k);
            Progress.Value(f);
            Progress.CheckStop();
            if (Gif.FrameUseTransparentColor(f) &&
                HasPixelValue(Gif.FrameDIBXOR(f), Gif.FrameTransparentColorIndex(f)))
                continue;
            Gif.FrameUseTransparentColor(f, false);
            Gif.FrameTransparentColorIndex(f, 0);
        }

        // A disposal whose area the next, opaque frame covers completely has
        // no visible effect, so long as that frame leaves its own picture or
        // clears it to the background: a frame that restores the previous
        // picture (3, or 4 to 7) would bring back what the disposal left.
        // Not for frame 1 where some browser draws it elsewhere: frame 2
        // may not cover it there.
        const bool firstMayMove = FirstFrameMayMove(Gif);
        for (int k = firstMayMove ? 3 : 2; k <= n; ++k) {
            const auto f = int16_t(k);
            Progress.Value(n + f);
            Progress.CheckStop();
            const int16_t prev = int16_t(f - 1);
            const uint8_t prevDisposal = Gif.FrameDisposalMethod(prev);
            if (prevDisposal != 2 && prevDisposal != 3) continue;
            if (Gif.FrameDisposalMethod(f) > 2 || Gif.FrameUseTransparentColor(f)) continue;
            const Rect p = FrameRect(Gif, prev);
            const Rect isect = Intersect(p, FrameRect(Gif, f));
            if (!isect.Empty() && isect == p) Gif.FrameDisposalMethod(prev, 0);
        }

        if (n > 0) Gif.FrameDisposalMethod(n, 0);

        // Frames without a local palette in a document without a global one
        // have no colours at all and show black: they get an all-black
        // global palette, which keeps that look, gives the writer a table to
        // write and keeps a palette merged in later from colouring them.
        bool globalUsed = false;
        for (int f = 1; f <= n; ++f) globalUsed = globalUsed || !Gif.LocalPaletteUsed(int16_t(f));
        if (globalUsed && !Gif.GlobalPaletteExists()) {
            Gif.GlobalPaletteExists(true);
            Gif.GlobalPaletteEntries(1);
            std::memset(Gif.lpGlobalPalette(), 0, 1024);
            for (int k = 1; k <= n; ++k) {
                const auto f = int16_t(k);
                if (Gif.LocalPaletteUsed(f)) continue;
                std::memset(Gif.lpLocalPalette(f), 0, 1024);
                Gif.LocalPaletteEntries(f, 1);
                Gif.FrameMask(f, Gif.FrameTransparentColorIndex(f));
            }
        }

        if (Gif.GlobalPaletteExists() &&
            int32_t(Gif.ScreenBackgroundColorIndex()) > Gif.GlobalPaletteEntries() - 1)
            Gif.GlobalPaletteEntries(int16_t(Gif.ScreenBackgroundColorIndex() + 1));

        // Every transparent index and every pixel value must lie inside its
        // palette: the palette passes look them up in tables of the entry
        // count, and the writer sizes the colour table by it. Raising a
        // count writes no colour; entries past a table read from a file are
        // black, which is how players show pixels beyond a table.
        if (Gif.GlobalPaletteExists()) {
            int highest = -1;
            for (int k = 1; k <= n; ++k) {
                const auto f = int16_t(k);
                if (Gif.LocalPaletteUsed(f)) continue;
                highest = std::max<int>(highest, Gif.FrameTransparentColorIndex(f));
                highest = std::max(highest, MaxPixelValue(Gif.FrameDIBXOR(f)));
            }
            if (highest > Gif.GlobalPaletteEntries() - 1) {
                Gif.GlobalPaletteEntries(int16_t(highest + 1));
                for (int f = 1; f <= n; ++f)
                    if (!Gif.LocalPaletteUsed(int16_t(f))) Gif.LocalPaletteEntries(int16_t(f), Gif.GlobalPaletteEntries());
            }
        }
        for (int k = 1; k <= n; ++k) {
            const auto f = int16_t(k);
            if (!Gif.LocalPaletteUsed(f)) continue;
            int highest = MaxPixelValue(Gif.FrameDIBXOR(f));
            if (Gif.FrameUseTransparentColor(f))
                highest = std::max<int>(highest, Gif.FrameTransparentColorIndex(f));
            if (highest > Gif.LocalPaletteEntries(f) - 1) Gif.LocalPaletteEntries(f, int16_t(highest + 1));
        }

        Progress.Value(0);
        return {};
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::OptimizationFailed);
    }
}

}  // namespace zopra
