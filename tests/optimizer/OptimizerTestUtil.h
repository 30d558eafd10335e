// Helpers for the optimizer tests: small documents on the shared builder,
// and whether two documents play the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../GifPlan.h"
#include "cGIF.h"
#include "cGIFPlayer.h"
#include "FrameGeometry.h"

namespace zopra::test {

// Colour i (0 to 65535) of a set of distinct colours, none of them black.
inline uint32_t Distinct(int i) { return RGBColor(uint8_t(i & 255), uint8_t(i >> 8), 0x80); }

inline std::vector<uint32_t> DistinctColors(int n, int from = 0) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Distinct(from + i));
    return out;
}

// A document as a file would give it (see Document), on a screen of
// screenW x screenH with the global colours given (none: no global table).
inline void Build(cGIF& gif, uint16_t screenW, uint16_t screenH, const std::vector<uint32_t>& global,
                  const std::vector<FramePlan>& frames) {
    GifPlan plan{.W = screenW, .H = screenH, .Colors = global, .Frames = frames};
    gif = Document(plan);
}

// Pixels of a w x h frame: Fill everywhere except the block (x0, y0) to
// (x1, y1) exclusive, which is Block.
inline std::vector<uint8_t> WithBlock(int32_t w, int32_t h, uint8_t fill, int32_t x0, int32_t y0, int32_t x1,
                                      int32_t y1, uint8_t block) {
    std::vector<uint8_t> px(size_t(w * h), fill);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) px[size_t(y * w + x)] = block;
    return px;
}

// The document written and read back, as a player would get it.
inline cStatus Reload(const cGIF& gif, cGIF& out) {
    std::vector<uint8_t> bytes;
    cStatus status = gif.SaveToStream(bytes, 1, gif.FramesCount(), 0);
    if (status) status = out.LoadFromStream(bytes);
    return status;
}

// Empty when both documents play the same in browsers (the player's
// comparison of every picture, how long it shows and the loop), else what
// differs.
inline std::string PlayDifference(const cGIF& a, const cGIF& b) {
    const cPlaybackComparison same = ComparePlayback(a, b);
    if (same.Result == cPlaybackComparison::eResult::Same) return {};
    return same.Detail.empty() ? std::string("differs") : same.Detail;
}

}  // namespace zopra::test
