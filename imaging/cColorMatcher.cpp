/*
 * Finds the nearest palette entry by narrowing the palette per region of the colour cube and
 * comparing only what remains. A query looks up its fine cell; if that has no list yet, one is
 * filtered from the coarse cell around it, which is itself filtered from the whole palette on
 * first use. Lists are kept for later queries, so Nearest changes the object and threads sharing a
 * matcher need a lock.
 */
#include "cColorMatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zopra {

// The luma weights add up to 1 and each chroma row to 0, so a grey of 100 becomes about (100, 0,
// 0). With no constant offset, a colour is the sum of its three channels' points.
PerceptualColor ToPerceptual(float R, float G, float B) noexcept {
    return {0.299f * R + 0.587f * G + 0.114f * B,
            kChromaWeight * (-0.168736f * R - 0.331264f * G + 0.5f * B),
            kChromaWeight * (0.5f * R - 0.418688f * G - 0.081312f * B)};
}

cColorMatcher::cGrid::cGrid(int32_t CellBits) : Bits(CellBits) {
    // The space is a linear map of the cube: every cell has the same radius.
    const int32_t last = (1 << Bits) - 1;
    // A cell of 4 bits spans levels 0 to 15, so its centre is 7.5.
    const float half = float(last) / 2;
    const PerceptualColor centre = ToPerceptual(half, half, half);
    Radius = 0;
    for (int32_t k = 0; k < 8; ++k) {
        const PerceptualColor corner =
            ToPerceptual(float((k & 1) ? last : 0), float((k & 2) ? last : 0), float((k & 4) ? last : 0));
        Radius = std::max(Radius, std::sqrt(PerceptualDistance(corner, centre)));
    }
    // 4 bits give 16 cells a side, 4096 in all; 2 bits give 64 a side, 262144 in all.
    const size_t cells = size_t(1) << (3 * (8 - Bits));
    Start.assign(cells, -1);
    Count.assign(cells, 0);
}

cColorMatcher::cColorMatcher(const palettes::Table& Table, int32_t Entries)
    : entries_(std::clamp<int32_t>(Entries, 0, palettes::kTableEntries)), coarse_(4), fine_(2) {
    for (int32_t v = 0; v < 256; ++v) {
        fromR_[size_t(v)] = ToPerceptual(float(v), 0, 0);
        fromG_[size_t(v)] = ToPerceptual(0, float(v), 0);
        fromB_[size_t(v)] = ToPerceptual(0, 0, float(v));
        all_[size_t(v)] = uint8_t(v);
    }
    for (int32_t i = 0; i < entries_; ++i) {
        const uint8_t* e = Table.data() + 4 * i;
        entry_[size_t(i)] = Point(e[2], e[1], e[0]);
    }
}

void cColorMatcher::List(cGrid& Grid, uint32_t Cell, const uint8_t* From, int32_t Count) {
    const int32_t side = 8 - Grid.Bits;
    const int32_t mask = (1 << side) - 1;
    const float size = float(1 << Grid.Bits);
    const float half = (size - 1) / 2;
    // In the fine grid, (200, 100, 50) falls in cell (50, 25, 12), whose centre is (201.5, 101.5,
    // 49.5).
    const PerceptualColor centre = ToPerceptual(float(int32_t(Cell >> (2 * side))) * size + half,
                                                float(int32_t(Cell >> side) & mask) * size + half,
                                                float(int32_t(Cell) & mask) * size + half);
    // For a colour c of the cell, the entry nearest to the centre lies
    // within nearest + radius of c; an entry farther than nearest + 2 radius
    // from the centre lies farther than that from c and can never win.
    std::array<float, palettes::kTableEntries> distance;
    float nearest = std::numeric_limits<float>::max();
    for (int32_t k = 0; k < Count; ++k) {
        distance[size_t(k)] = PerceptualDistance(centre, entry_[From[k]]);
        nearest = std::min(nearest, distance[size_t(k)]);
    }
    // nearest is a squared distance, so the root comes first and the sum is squared again. With
    // nearest 100 and radius 3, reach is 16.01.
    const float reach = std::sqrt(nearest) + 2 * Grid.Radius + 0.01f;
    const float limit = reach * reach;
    Grid.Start[Cell] = int32_t(Grid.Candidates.size());
    for (int32_t k = 0; k < Count; ++k)
        if (distance[size_t(k)] <= limit) Grid.Candidates.push_back(From[k]);
    // A list can hold all 256 entries, one more than a uint8_t counts to.
    Grid.Count[Cell] = uint16_t(int32_t(Grid.Candidates.size()) - Grid.Start[Cell]);
}

// The pointer holds only until another coarse cell is listed, since the shared vector may then
// reallocate.
const uint8_t* cColorMatcher::Coarse(uint8_t R, uint8_t G, uint8_t B, int32_t& Count) {
    const uint32_t cell = coarse_.CellOf(R, G, B);
    if (coarse_.Start[cell] < 0) List(coarse_, cell, all_.data(), entries_);
    Count = coarse_.Count[cell];
    return coarse_.Candidates.data() + coarse_.Start[cell];
}

uint8_t cColorMatcher::Nearest(uint8_t R, uint8_t G, uint8_t B, float* Distance) {
    if (entries_ <= 1) {
        if (Distance) *Distance = entries_ == 1 ? PerceptualDistance(Point(R, G, B), entry_[0]) : 0;
        return 0;
    }
    const uint32_t cell = fine_.CellOf(R, G, B);
    if (fine_.Start[cell] < 0) {
        // Every entry that can be nearest in the cell can be nearest in the
        // coarse cell around it.
        int32_t count = 0;
        const uint8_t* from = Coarse(R, G, B, count);
        List(fine_, cell, from, count);
    }
    const PerceptualColor p = Point(R, G, B);
    const uint8_t* c = fine_.Candidates.data() + fine_.Start[cell];
    const uint8_t* end = c + fine_.Count[cell];
    // A list has at least one entry here, as the one nearest to the centre passes its own limit.
    uint8_t best = *c;
    float bestDistance = PerceptualDistance(p, entry_[best]);
    for (++c; c < end; ++c) {
        const float d = PerceptualDistance(p, entry_[*c]);
        // Lists keep ascending index order, so the strict comparison leaves ties with the lowest
        // index.
        if (d < bestDistance) {
            bestDistance = d;
            best = *c;
        }
    }
    if (Distance) *Distance = bestDistance;
    return best;
}

}  // namespace zopra
