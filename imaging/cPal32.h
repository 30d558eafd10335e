// cPal32: a palette of up to 256 colours for true-colour work (the palette
// tool's fixed palettes and octree palette, dithering, GIF saving).
//
// The table holds 256 entries of 4 bytes (blue, green, red, 0); MaxCount of
// them, from entry 0, are in use and take part in nearest-colour queries.
#pragma once

#include <cstdint>
#include <memory>

#include "mFixedPalettes.h"

namespace zopra {

class cDIB32;

class cPal32 {
public:
    cPal32() = default;
    cPal32(const cPal32&) = delete;
    cPal32& operator=(const cPal32&) = delete;
    cPal32(cPal32&&) noexcept = default;
    cPal32& operator=(cPal32&&) noexcept = default;

    // Makes a new all-black table: Count 256, MaxCount 0. Returns entry 0's
    // address, which stays valid until the next InitializePalette or Clear.
    uint8_t* InitializePalette();
    // Address of entry 0; null when there is no table.
    uint8_t* PalettePtr() noexcept { return table_ ? table_->data() : nullptr; }
    const uint8_t* PalettePtr() const noexcept { return table_ ? table_->data() : nullptr; }
    // Frees the table: Count and MaxCount 0.
    void Clear();

    // Capacity: 256 with a table, 0 without.
    int32_t Count() const noexcept { return table_ ? palettes::kTableEntries : 0; }
    // Entries in use, counted from entry 0.
    int32_t MaxCount() const noexcept { return maxCount_; }

    // One channel of one entry; 0 (and writes ignored) without a table.
    uint8_t rgbR(uint8_t PalEntry) const noexcept { return Channel(PalEntry, 2); }
    void rgbR(uint8_t PalEntry, uint8_t New_rgbR) noexcept { Channel(PalEntry, 2, New_rgbR); }
    uint8_t rgbG(uint8_t PalEntry) const noexcept { return Channel(PalEntry, 1); }
    void rgbG(uint8_t PalEntry, uint8_t New_rgbG) noexcept { Channel(PalEntry, 1, New_rgbG); }
    uint8_t rgbB(uint8_t PalEntry) const noexcept { return Channel(PalEntry, 0); }
    void rgbB(uint8_t PalEntry, uint8_t New_rgbB) noexcept { Channel(PalEntry, 0, New_rgbB); }

    // Fixed palettes: grey ramps (0: black and white, 1: 16 greys, 2: 256
    // greys), halftone cubes (level codes 0 to 4: 8, 27, 64, 125, 216
    // entries) and the 256-entry web-safe set.
    void CreateGreyscale(int32_t GreyLevels);
    void CreateHalfTone(int32_t HalftoneLevels);
    void CreateWebSafe();

    // The octree palette of an image: at most nColors entries (at most 8
    // more when nColors is below 8), each the mean colour of one cell of a
    // tree nLevels (1 to 8) deep. A channel weight below 1 splits that
    // channel more coarsely; 0 never splits it. Entries come in the order of
    // the tree's node numbers.
    void CreateOptimal(const cDIB32& oDIB32, int32_t nColors, int32_t nLevels, float RWeight,
                       float GWeight, float BWeight);

    // Index of the entry nearest to (R, G, B) among the first MaxCount
    // (least squared distance, lowest index among equals); 0 when none.
    uint8_t NearestIndex(uint8_t R, uint8_t G, uint8_t B) const noexcept;

private:
    uint8_t Channel(uint8_t entry, int byte) const noexcept {
        return table_ ? (*table_)[size_t(entry) * 4 + size_t(byte)] : 0;
    }
    void Channel(uint8_t entry, int byte, uint8_t value) noexcept {
        if (table_) (*table_)[size_t(entry) * 4 + size_t(byte)] = value;
    }

    std::unique_ptr<palettes::Table> table_;
    int32_t maxCount_ = 0;
};

}  // namespace zopra
