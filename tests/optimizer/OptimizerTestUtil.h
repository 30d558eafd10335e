// Helpers for the optimizer tests: a builder for small documents and a
// player that tells whether two documents play the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cGIF.h"
#include "cGIFPlayer.h"
#include "FrameGeometry.h"

namespace zopra::test {

// One frame of a document to build. Pixels are given row by row; when
// empty, every pixel is Fill.
struct FrameDef {
    int16_t Left = 0;
    int16_t Top = 0;
    int32_t Width = 1;
    int32_t Height = 1;
    std::vector<uint8_t> Pixels;
    uint8_t Fill = 0;
    int Transparent = -1;  // index, or -1 for none
    uint8_t Disposal = 0;
    int16_t Delay = 10;
    std::vector<uint32_t> Local;  // RGB colours of a local palette, or none
};

// Palette storage entry i := RGB colour c.
inline void PutColor(uint8_t* palette, int i, uint32_t c) {
    uint8_t* e = palette + 4 * i;
    e[0] = uint8_t(c >> 16);  // blue
    e[1] = uint8_t(c >> 8);   // green
    e[2] = uint8_t(c);        // red
    e[3] = 0;
}

// Colour i (0 to 65535) of a set of distinct colours, none of them black.
inline uint32_t Distinct(int i) { return RGBColor(uint8_t(i & 255), uint8_t(i >> 8), 0x80); }

inline std::vector<uint32_t> DistinctColors(int n, int from = 0) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Distinct(from + i));
    return out;
}

// A document as a file would give it: every frame with its own palette
// storage (its local table or a copy of the global one) and its mask.
inline void Build(cGIF& gif, int16_t screenW, int16_t screenH, const std::vector<uint32_t>& global,
                  const std::vector<FrameDef>& frames) {
    gif.Destroy();
    gif.GlobalPaletteExists(!global.empty());
    gif.GlobalPaletteEntries(int16_t(global.size()));
    for (size_t i = 0; i < global.size(); ++i) PutColor(gif.lpGlobalPalette(), int(i), global[i]);
    for (const FrameDef& s : frames) {
        const int16_t n = int16_t(gif.FramesCount() + 1);
        gif.FrameInsert(n, s.Width, s.Height);
        gif.FrameLeft(n, s.Left);
        gif.FrameTop(n, s.Top);
        gif.FrameDelay(n, s.Delay);
        gif.FrameDisposalMethod(n, s.Disposal);
        cDib& dib = gif.FrameDIBXOR(n);
        for (int32_t y = 0; y < s.Height; ++y)
            for (int32_t x = 0; x < s.Width; ++x)
                dib.Row(y)[x] = s.Pixels.empty() ? s.Fill : s.Pixels[size_t(y * s.Width + x)];
        if (!s.Local.empty()) {
            gif.LocalPaletteUsed(n, true);
            gif.LocalPaletteEntries(n, int16_t(s.Local.size()));
            for (size_t i = 0; i < s.Local.size(); ++i) PutColor(gif.lpLocalPalette(n), int(i), s.Local[i]);
        } else {
            gif.LocalPaletteEntries(n, gif.GlobalPaletteEntries());
            std::memcpy(gif.lpLocalPalette(n), gif.lpGlobalPalette(), 1024);
        }
        gif.FrameUseTransparentColor(n, s.Transparent >= 0);
        gif.FrameTransparentColorIndex(n, uint8_t(s.Transparent >= 0 ? s.Transparent : 0));
        gif.FrameMask(n, gif.FrameTransparentColorIndex(n));
    }
    gif.ScreenWidth(screenW);
    gif.ScreenHeight(screenH);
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
inline bool Reload(const cGIF& gif, cGIF& out, std::string* why = nullptr) {
    std::vector<uint8_t> bytes;
    return gif.SaveToStream(bytes, 1, gif.FramesCount(), 0, why) && out.LoadFromStream(bytes, why);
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
