// The fixed palette recipes shared by cPal32 and cPal8bpp, and the
// nearest-entry search. A table is 256 entries of 4 bytes (blue, green, red,
// 0); the writers expect it zeroed and return the number of entries in use.
#pragma once

#include <array>
#include <cstdint>

namespace zopra::palettes {

inline constexpr int32_t kTableEntries = 256;
inline constexpr int32_t kTableBytes = kTableEntries * 4;
using Table = std::array<uint8_t, kTableBytes>;

// Grey ramps: level 0 black and white, 1 sixteen greys (step 17), 2 all 256
// greys. Levels outside 0..2 are taken as the nearest of them.
int32_t WriteGreyscale(Table& table, int32_t GreyLevels);
// Colour cubes of 2 to 6 levels a channel (8, 27, 64, 125 or 216 entries)
// for level codes 0 to 4 (others taken as the nearest code); the entry of
// level indexes (r, g, b) is r + n * g + n * n * b.
int32_t WriteHalfTone(Table& table, int32_t HalftoneLevels);
// The 256-entry web-safe set: the sixteen standard colours at 0..7 and
// 248..255, the rest of the 6 x 6 x 6 cube at 8..215, black at 216 and
// the greys 8, 16, ... 248 at 217..247.
int32_t WriteWebSafe(Table& table);

// Searches the first Count entries of a table for the one nearest to a
// colour: least squared distance over red, green and blue, the lowest index
// among equals. Build it once for many queries.
class cNearestColor {
public:
    cNearestColor(const uint8_t* Palette, int32_t Count) noexcept;
    // 0 when the table has no entries in use.
    uint8_t Find(int32_t R, int32_t G, int32_t B) const noexcept;

private:
    int32_t count_ = 0;
    // Entries sorted by green, with their table indexes, so that a search
    // can stop once the green distance alone exceeds the best distance.
    std::array<int32_t, kTableEntries> r_{}, g_{}, b_{}, index_{};
};

}  // namespace zopra::palettes
