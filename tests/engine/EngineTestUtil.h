// Helpers for the engine tests: small GIFs described in a few lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../GifPlan.h"
#include "../TestSupport.h"
#include "cBatchRun.h"
#include "cGIF.h"

namespace zopra::test {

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
        return cStatus{};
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
