// Helpers for the engine tests: small GIFs described in a few lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "cBatchRun.h"
#include "cGIF.h"

namespace zopra::test {

// One frame: its rectangle, its pixels (row by row; empty means every pixel
// is Fill) and its attributes.
struct FramePlan {
    int16_t X = 0, Y = 0;
    int32_t W = 4, H = 4;
    std::vector<uint8_t> Pixels{};
    uint8_t Fill = 0;
    int16_t Delay = 10;
    uint8_t Disposal = 0;
    int Transparent = -1;  // index, or -1 for none
    bool Interlaced = false;
    bool UserInput = false;
    std::vector<uint32_t> LocalColors{};  // a local palette when not empty
    bool LocalSorted = false;
};

// A whole animation over one global palette of RGB values (red + green *
// 256 + blue * 65536); the palette is written with as many entries as
// given (a power of two from 2 to 256).
struct GifPlan {
    int16_t W = 4, H = 4;
    std::vector<uint32_t> Colors{0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000};
    std::vector<FramePlan> Frames{};
    bool LoopExtension = true;
    int16_t Loops = 0;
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

inline std::vector<uint8_t> Encode(const GifPlan& s) {
    cGIF g;
    for (const FramePlan& f : s.Frames) {
        const int16_t n = int16_t(g.FramesCount() + 1);
        g.FrameInsert(n, f.W, f.H);
        g.FrameLeft(n, f.X);
        g.FrameTop(n, f.Y);
        g.FrameDelay(n, f.Delay);
        g.FrameDisposalMethod(n, f.Disposal);
        if (f.Transparent >= 0) {
            g.FrameUseTransparentColor(n, true);
            g.FrameTransparentColorIndex(n, uint8_t(f.Transparent));
        }
        g.FrameInterlaced(n, f.Interlaced);
        g.FrameUserInput(n, f.UserInput);
        if (!f.LocalColors.empty()) {
            g.LocalPaletteUsed(n, true);
            g.LocalPaletteSorted(n, f.LocalSorted);
            g.LocalPaletteEntries(n, int16_t(f.LocalColors.size()));
            SetColors(g.lpLocalPalette(n), f.LocalColors);
        }
        cDib& xr = g.FrameDIBXOR(n);
        for (int32_t y = 0; y < f.H; ++y)
            for (int32_t x = 0; x < f.W; ++x)
                xr.Row(y)[x] = f.Pixels.empty() ? f.Fill : f.Pixels[size_t(y * f.W + x)];
    }
    g.ScreenWidth(s.W);
    g.ScreenHeight(s.H);
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(int16_t(s.Colors.size()));
    g.GlobalPaletteSorted(s.Sorted);
    SetColors(g.lpGlobalPalette(), s.Colors);
    g.LoopExtension(s.LoopExtension);
    g.AnimationLoops(s.Loops);
    g.Version(s.Version);
    g.LoopApplication(s.LoopApplication);
    g.ColorProfile(s.ColorProfile);
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_TRUE(g.SaveToStream(bytes, 1, g.FramesCount(), 0, &why)) << why;
    return bytes;
}

// An animation the optimizer can make smaller: a 64-entry palette of which
// 8 entries are used, and four full frames that differ in one pixel each.
inline GifPlan Shrinkable() {
    GifPlan s{.W = 16, .H = 16};
    s.Colors.clear();
    for (int i = 0; i < 64; ++i) s.Colors.push_back(uint32_t(i) * 0x030303u);
    std::vector<uint8_t> pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7) % 5);
    s.Frames = {{.W = 16, .H = 16, .Pixels = pixels}};
    for (int n = 0; n < 3; ++n) {
        s.Frames.push_back(s.Frames.front());
        s.Frames.back().Pixels[size_t(17 * (n + 3))] = uint8_t(5 + n);
    }
    return s;
}

// The document a reader makes of the bytes.
inline cGIF Decode(const std::vector<uint8_t>& bytes) {
    cGIF g;
    std::string why;
    EXPECT_TRUE(g.LoadFromStream(bytes, &why)) << why;
    return g;
}

// Two frames whose pixels use palette entries 0 and 1 only, with a palette
// of Entries greys.
inline std::vector<uint8_t> GreyAnimation(int Entries) {
    GifPlan s{.W = 8, .H = 8};
    s.Colors.clear();
    for (int i = 0; i < Entries; ++i) s.Colors.push_back(uint32_t(i) * 0x010101u);
    s.Frames = {{.W = 8, .H = 8, .Fill = 1}, {.X = 2, .Y = 2, .W = 3, .H = 3, .Fill = 0}};
    return Encode(s);
}

// A stand-in for the optimization pipeline: cuts the global palette to
// the given number of entries, which the pixels above never exceed.
inline cBatchRun::PipelineFn CutPalette(int16_t MbrEntries, int16_t DiffEntries) {
    return [=](cGIF& g, const OptimizeOptions& o, iProgress&) {
        const int16_t entries = o.Method == FrameDifferencing ? DiffEntries : MbrEntries;
        if (g.GlobalPaletteEntries() > entries) g.GlobalPaletteEntries(entries);
        return true;
    };
}

// One entry of a POSIX ACL: its tag (1 the owner, 2 a user, 4 the owning
// group, 8 a group, 0x10 the mask, 0x20 others), permissions and user or
// group id.
struct AclEntry {
    uint16_t Tag;
    uint16_t Perm;
    uint32_t Id;
};

// An ACL as the system.posix_acl_* extended attributes hold it: version 2,
// then 8 little-endian bytes per entry; entries without an id hold -1.
inline std::vector<uint8_t> PosixAcl(std::initializer_list<AclEntry> Entries) {
    std::vector<uint8_t> out{2, 0, 0, 0};
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const AclEntry& e : Entries) {
        put(e.Tag, 2);
        put(e.Perm, 2);
        put(e.Tag == 0x02 || e.Tag == 0x08 ? e.Id : 0xFFFFFFFFu, 4);
    }
    return out;
}

}  // namespace zopra::test
