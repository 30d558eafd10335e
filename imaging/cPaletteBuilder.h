// cPaletteBuilder: one palette of up to 256 colours for many true-colour
// pictures (the frames of a video), chosen to keep the perceptual error of
// their pixels small.
//
// The distinct colours are counted while there are at most 65,536 of them;
// pixels are also counted into cells of 6 bits a channel (each cell keeps
// the sum of its colours, so its mean is exact). Building:
// - pictures of at most the asked number of distinct colours get exactly
//   those colours, most frequent first;
// - otherwise the distinct colours (or, past 65,536 of them, the cells) are
//   split by median cut in the perceptual space of cColorMatcher (each
//   time the box whose best cut lowers the squared error most, at that
//   cut), and the cut's centres are refined by k-means weighted by pixel
//   counts. A centre left without colours moves to the colour worst
//   served, so every entry serves pixels. Entries are the mean colours of
//   their pixels, rounded; they are distinct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mFixedPalettes.h"

namespace zopra {

class cPaletteBuilder {
public:
    cPaletteBuilder();

    // Counts Count pixels of 4 bytes each (blue, green, red, unused).
    void AddPixels(const uint8_t* Pixels, size_t Count);
    // Pixels counted so far.
    uint64_t PixelCount() const noexcept { return pixels_; }
    // The number of distinct colours counted, while it is at most 65,536;
    // -1 once there were more.
    int32_t ExactColors() const noexcept { return exactOverflow_ ? -1 : exactCount_; }

    // Writes at most MaxColors entries (1 to 256; blue, green, red, 0) into
    // Table, zeroing the rest, and returns how many it wrote (0 for no
    // pixels): the number of distinct colours when that is at most
    // MaxColors, else MaxColors (past 65,536 distinct colours, as long as
    // the pixels fill at least that many cells).
    int32_t Build(palettes::Table& Table, int32_t MaxColors) const;

private:
    static constexpr int32_t kCellBits = 6;
    static constexpr uint32_t kCells = 1u << (3 * kCellBits);
    static constexpr int32_t kExactLimit = 65536;
    static constexpr size_t kExactSlots = size_t(1) << 17;  // a hash of twice the limit

    void CountExact(uint32_t Color);
    int32_t BuildExact(palettes::Table& Table) const;

    // Per cell: pixel count and the sums of red, green and blue.
    std::vector<std::array<uint64_t, 4>> cells_;
    uint64_t pixels_ = 0;
    // The distinct colours (red << 16 | green << 8 | blue, plus 1; 0 marks
    // a free slot) and their counts, until one too many turns up.
    std::vector<uint32_t> exactKey_;
    std::vector<uint64_t> exactPixels_;
    int32_t exactCount_ = 0;
    bool exactOverflow_ = false;
};

}  // namespace zopra
