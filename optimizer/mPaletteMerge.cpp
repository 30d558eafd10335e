/*
 * Goes through the frames once in playing order and grows a working copy of the global palette, to
 * which entries are added but never moved, so pixels already numbered against it stay right. A
 * frame's entries are first matched to equal global ones; if the rest fit, they are appended and
 * the frame's pixels and transparent index are renumbered. A closing loop then gives every frame
 * on the global palette the final table.
 */
#include "mPaletteMerge.h"

#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "FrameGeometry.h"

namespace zopra {

namespace {

// Compares all four bytes, so entries that differ only in the fourth do not match.
bool SameEntry(const uint8_t* a, const uint8_t* b) noexcept { return std::memcmp(a, b, 4) == 0; }

}  // namespace

int16_t MergeLocalPalettes(cGIF& Gif, iProgress& Progress, cError* Error) {
    try {
        const int16_t n = Gif.FramesCount();
        Progress.Max(n);
        std::array<uint8_t, 1024> gpal{};
        int g = 0;
        // Without a global palette g stays 0, so the first local palette met always fits and
        // becomes the global one.
        if (Gif.GlobalPaletteExists()) {
            std::memcpy(gpal.data(), Gif.lpGlobalPalette(), gpal.size());
            g = Gif.GlobalPaletteEntries();
            if (g < 0 || g > 256) throw std::out_of_range("global palette entry count");
        }
        int16_t merged = 0;

        for (int k = 1; k <= n; ++k) {
            const auto f = int16_t(k);
            Progress.Value(f);
            Progress.CheckStop();
            if (!Gif.LocalPaletteUsed(f)) continue;
            std::array<uint8_t, 1024> lpal{};
            std::memcpy(lpal.data(), Gif.lpLocalPalette(f), lpal.size());
            const int l = Gif.LocalPaletteEntries(f);
            if (l < 1 || l > 256) throw std::out_of_range("local palette entry count");

            // Each global entry serves at most one local entry of the frame,
            // so its transparent index never falls together with one of its
            // opaque colours.
            std::array<bool, 256> matched{};
            std::array<bool, 256> taken{};
            std::array<uint8_t, 256> map{};
            int matches = 0;
            for (int p = 0; p < l; ++p) {
                for (int i = 0; i < g; ++i) {
                    if (taken[size_t(i)] || !SameEntry(&lpal[size_t(4 * p)], &gpal[size_t(4 * i)])) continue;
                    taken[size_t(i)] = matched[size_t(p)] = true;
                    map[size_t(p)] = uint8_t(i);
                    ++matches;
                    break;
                }
            }
            // With g = 250 and l = 16, 10 matches leave 6 entries for 6 free places and the frame
            // moves; with 9 matches it keeps its local palette.
            if (l - matches > 256 - g) continue;

            cDib& dib = Gif.FrameDIBXOR(f);
            // Checked before the frame is changed, as map holds numbers only for entries below l.
            if (HasPixels(dib) && MaxPixelValue(dib) >= l) throw std::out_of_range("pixel beyond the local palette");
            Gif.LocalPaletteUsed(f, false);
            ++merged;
            for (int p = 0; p < l; ++p) {
                if (matched[size_t(p)]) continue;
                std::memcpy(&gpal[size_t(4 * g)], &lpal[size_t(4 * p)], 4);
                map[size_t(p)] = uint8_t(g++);
            }
            if (HasPixels(dib)) {
                for (int32_t y = 0; y < dib.Height(); ++y) {
                    uint8_t* row = dib.Row(y);
                    for (int32_t x = 0; x < dib.Width(); ++x) row[x] = map[row[x]];
                }
            }
            Gif.FrameTransparentColorIndex(f, map[Gif.FrameTransparentColorIndex(f)]);
            Gif.GlobalPaletteEntries(int16_t(g));
            Gif.GlobalPaletteExists(true);
            // Stored after each moved frame, because an exception later on undoes nothing and the
            // renumbered pixels need these colours.
            std::memcpy(Gif.lpGlobalPalette(), gpal.data(), gpal.size());
        }

        // Frames moved early, or on the global palette from the start, still hold a shorter table
        // than the final one.
        if (merged > 0) {
            for (int k = 1; k <= n; ++k) {
                const auto f = int16_t(k);
                if (Gif.LocalPaletteUsed(f)) continue;
                Gif.LocalPaletteEntries(f, int16_t(g));
                std::memcpy(Gif.lpLocalPalette(f), gpal.data(), gpal.size());
                Gif.FrameMask(f, Gif.FrameTransparentColorIndex(f));
            }
        }
        Progress.Value(0);
        return merged;
    } catch (const std::exception&) {
        Progress.Value(0);
        if (Error) *Error = ErrorFromException(eError::OptimizationFailed);
        return -1;
    }
}

}  // namespace zopra
