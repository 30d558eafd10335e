// cColorMatcher: the nearest palette entry to a colour under a perceptual
// distance, for the adaptive video palette and its dithering.
//
// The distance is the squared difference in a space of luma (BT.601) and the
// two colour differences scaled by kChromaWeight: the eye (and a luma
// comparison of pictures) tells brightness apart far better than hue, so an
// entry of the right brightness and a slightly wrong hue beats one of the
// right hue and the wrong brightness. The space is a linear map of red,
// green and blue, so means and error diffusion work alike in either.
//
// Searching: the colour cube is cut into 64 x 64 x 64 cells; the first
// query into a cell lists the entries that can be nearest to any colour in
// it (by the triangle inequality around the cell's centre), and every query
// then compares only those. The lists are made from those of 16 x 16 x 16
// coarser cells, made the same way from all entries. Answers are exact.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mFixedPalettes.h"

namespace zopra {

// How much the colour differences count beside luma.
inline constexpr float kChromaWeight = 0.6f;

// A colour in the perceptual space: luma, then the weighted blue and red
// differences.
using PerceptualColor = std::array<float, 3>;

PerceptualColor ToPerceptual(float R, float G, float B) noexcept;

inline float PerceptualDistance(const PerceptualColor& a, const PerceptualColor& b) noexcept {
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

class cColorMatcher {
public:
    // The first Entries (1 to 256) entries of Table (blue, green, red, 0).
    cColorMatcher(const palettes::Table& Table, int32_t Entries);

    int32_t Entries() const noexcept { return entries_; }
    // The entry nearest to (R, G, B); the lowest index among equals.
    // Distance, when given, gets its distance.
    uint8_t Nearest(uint8_t R, uint8_t G, uint8_t B, float* Distance = nullptr);
    // The distance from (R, G, B) to entry Entry.
    float Distance(uint8_t R, uint8_t G, uint8_t B, uint8_t Entry) const noexcept {
        return PerceptualDistance(Point(R, G, B), entry_[Entry]);
    }
    // The colour as the space holds it (through per-channel tables).
    PerceptualColor Point(uint8_t R, uint8_t G, uint8_t B) const noexcept {
        const PerceptualColor& r = fromR_[R];
        const PerceptualColor& g = fromG_[G];
        const PerceptualColor& b = fromB_[B];
        return {r[0] + g[0] + b[0], r[1] + g[1] + b[1], r[2] + g[2] + b[2]};
    }

private:
    // Cells of one size and the entries that may be nearest in each.
    struct cGrid {
        explicit cGrid(int32_t CellBits);
        int32_t Bits;  // the cells are 2^Bits levels a side
        float Radius;  // from a cell's centre to its corners
        // Per cell: where its candidates start in Candidates (-1: not
        // listed yet) and how many there are.
        std::vector<int32_t> Start;
        std::vector<uint16_t> Count;
        std::vector<uint8_t> Candidates;

        uint32_t CellOf(uint8_t R, uint8_t G, uint8_t B) const noexcept {
            const int32_t side = 8 - Bits;
            return (uint32_t(R >> Bits) << (2 * side)) | (uint32_t(G >> Bits) << side) | uint32_t(B >> Bits);
        }
    };
    // Lists the candidates of Cell of Grid among From's entries.
    void List(cGrid& Grid, uint32_t Cell, const uint8_t* From, int32_t Count);
    // The coarse cell's candidates, listed when first asked for.
    const uint8_t* Coarse(uint8_t R, uint8_t G, uint8_t B, int32_t& Count);

    int32_t entries_ = 0;
    std::array<PerceptualColor, palettes::kTableEntries> entry_{};
    std::array<PerceptualColor, 256> fromR_{}, fromG_{}, fromB_{};
    std::array<uint8_t, palettes::kTableEntries> all_{};  // 0, 1, ... 255
    cGrid coarse_;
    cGrid fine_;
};

}  // namespace zopra
