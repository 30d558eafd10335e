// Small GIF documents described in a few lines, for every test suite: a
// plan of the screen, the global colours and the frames, made into a
// document as a file would give it, or into the writer's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cGIF.h"

namespace zopra::test {

// One frame: its rectangle, its pixels (row by row; empty means every pixel
// is Fill) and its attributes.
struct FramePlan {
    uint16_t X = 0, Y = 0;
    int32_t W = 4, H = 4;
    std::vector<uint8_t> Pixels{};
    uint8_t Fill = 0;
    int Transparent = -1;  // index, or -1 for none
    uint8_t Disposal = 0;
    uint16_t Delay = 10;
    bool Interlaced = false;
    bool UserInput = false;
    std::vector<uint32_t> LocalColors{};  // a local palette when not empty
    bool LocalSorted = false;
};

// A whole animation over one global palette of RGB values (red + green *
// 256 + blue * 65536); the palette is written with as many entries as
// given (a power of two from 2 to 256).
struct GifPlan {
    uint16_t W = 4, H = 4;
    std::vector<uint32_t> Colors{0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000};
    std::vector<FramePlan> Frames{};
    bool LoopExtension = true;
    uint16_t Loops = 0;
    bool Sorted = false;
    // Written as 87a when no frame needs a graphic control block (delay 0,
    // no transparency, no disposal) and there is no loop extension.
    eGIFVersion Version = eGIFVersion::GIF89a;
    eLoopApplication LoopApplication = eLoopApplication::Netscape;
    std::vector<uint8_t> ColorProfile{};
};

// Palette storage (blue, green, red, 0 per entry) from RGB values.
inline void SetColors(uint8_t* pal, const std::vector<uint32_t>& colors) {
    for (size_t i = 0; i < colors.size(); ++i) {
        pal[4 * i] = uint8_t(colors[i] >> 16);
        pal[4 * i + 1] = uint8_t(colors[i] >> 8);
        pal[4 * i + 2] = uint8_t(colors[i]);
    }
}

// The document as a file would give it: each frame's palette storage holds
// its local table or a copy of the global one, and its mask is made.
inline cGIF Document(const GifPlan& s) {
    cGIF g;
    g.GlobalPaletteExists(!s.Colors.empty());
    g.GlobalPaletteEntries(int16_t(s.Colors.size()));
    g.GlobalPaletteSorted(s.Sorted);
    SetColors(g.lpGlobalPalette(), s.Colors);
    for (const FramePlan& f : s.Frames) {
        const int16_t n = int16_t(g.FramesCount() + 1);
        g.FrameInsert(n, f.W, f.H);
        g.FrameLeft(n, f.X);
        g.FrameTop(n, f.Y);
        g.FrameDelay(n, f.Delay);
        g.FrameDisposalMethod(n, f.Disposal);
        g.FrameUseTransparentColor(n, f.Transparent >= 0);
        g.FrameTransparentColorIndex(n, uint8_t(f.Transparent >= 0 ? f.Transparent : 0));
        g.FrameInterlaced(n, f.Interlaced);
        g.FrameUserInput(n, f.UserInput);
        if (!f.LocalColors.empty()) {
            g.LocalPaletteUsed(n, true);
            g.LocalPaletteSorted(n, f.LocalSorted);
            g.LocalPaletteEntries(n, int16_t(f.LocalColors.size()));
            SetColors(g.lpLocalPalette(n), f.LocalColors);
        } else {
            g.LocalPaletteEntries(n, g.GlobalPaletteEntries());
            std::memcpy(g.lpLocalPalette(n), g.lpGlobalPalette(), 1024);
        }
        cDib& xr = g.FrameDIBXOR(n);
        for (int32_t y = 0; y < f.H; ++y)
            for (int32_t x = 0; x < f.W; ++x)
                xr.Row(y)[x] = f.Pixels.empty() ? f.Fill : f.Pixels[size_t(y * f.W + x)];
        g.FrameMask(n, g.FrameTransparentColorIndex(n));
    }
    g.ScreenWidth(s.W);
    g.ScreenHeight(s.H);
    g.LoopExtension(s.LoopExtension);
    g.AnimationLoops(s.Loops);
    g.Version(s.Version);
    g.LoopApplication(s.LoopApplication);
    g.ColorProfile(s.ColorProfile);
    return g;
}

// The document's bytes as the writer writes them.
inline std::vector<uint8_t> Encode(const GifPlan& s) {
    const cGIF g = Document(s);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(g.SaveToStream(bytes, 1, g.FramesCount(), 0).Text(), "");
    return bytes;
}

// The document a reader makes of the bytes.
inline cGIF Decode(const std::vector<uint8_t>& bytes) {
    cGIF g;
    EXPECT_EQ(g.LoadFromStream(bytes).Text(), "");
    return g;
}

}  // namespace zopra::test
