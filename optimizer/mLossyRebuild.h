// The opt-in lossy mode: an animation rebuilt from the pictures it shows,
// where every pixel of every picture may move by at most a stated distance
// from the original's.
//
// Distance is Euclidean in RGB, 0 to 255 a channel: a pixel of colour
// (r, g, b) may show (r', g', b') when (r - r')^2 + (g - g')^2 + (b - b')^2
// <= Bound^2, checked exactly in integers. Pixels where nothing shows stay
// so, and nothing shows only where it did.
//
// The document is played as browsers play it, and a new one is written
// picture by picture against the original's pictures (never against the
// pictures written before, so that errors cannot add up over frames):
// - each frame covers the pixels whose shown colour is farther than the
//   bound from the picture it must show (with disposal 2 where the next
//   picture must show nothing over pixels this one covers); a frame with
//   nothing to change is joined to the one before when their delays allow;
// - a pixel may be written as any colour of one global table within the
//   bound of what it must show, or as transparent where what already shows
//   there is within the bound;
// - the image data is written by cLZWEncoderLossy, which takes at each code
//   the longest string of its table whose pixels all stay within the bound.
#pragma once

#include <cstdint>
#include <vector>

#include "cError.h"
#include "cGIF.h"

namespace zopra {

// The largest bound that means anything: the distance from black to white.
inline constexpr uint32_t kMaxLossyBound = 442;

struct cLossyOptions {
    // The largest distance a pixel may move (see above); 0 keeps every
    // colour, as a plain rebuild would.
    uint32_t Bound = 0;
    // String tables that old decoders read safely (cMaxLZWOptions::Compat).
    bool Compat = false;
    // Interlaced frames are written interlaced only when this is false.
    bool DisableInterlacing = true;
};

// Writes into Out a GIF that plays as Original within Options.Bound: every
// picture for as long as Original shows it, with its loop count. Fails
// (Out empty) with OptimizationFailed when Original does not pass
// CanRebuildFromCanvases, its screen is too large to play in memory (see
// kRebuildMaxScreenPixels), or its colours cannot be held in one table of
// 255 entries within the bound; with OutOfMemory when memory ran out.
cStatus EncodeLossy(const cGIF& Original, const cLossyOptions& Options, std::vector<uint8_t>& Out);

// The squared distance of two colours held as 0xRRGGBB (or in any other
// order of the same three bytes).
inline uint32_t ColourDistance2(uint32_t a, uint32_t b) noexcept {
    const int32_t d0 = int32_t(a & 0xFF) - int32_t(b & 0xFF);
    const int32_t d1 = int32_t(a >> 8 & 0xFF) - int32_t(b >> 8 & 0xFF);
    const int32_t d2 = int32_t(a >> 16 & 0xFF) - int32_t(b >> 16 & 0xFF);
    return uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
}

}  // namespace zopra
