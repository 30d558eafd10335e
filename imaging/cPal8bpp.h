// cPal8bpp: the palette used with 8-bit bitmaps, chiefly the 216-colour
// halftone palette of the video conversion. Same table layout and fixed
// palettes as cPal32; the entry count is a 16-bit property of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "mFixedPalettes.h"

namespace zopra {

class cPal8bpp {
public:
    cPal8bpp() = default;
    cPal8bpp(const cPal8bpp&) = delete;
    cPal8bpp& operator=(const cPal8bpp&) = delete;
    cPal8bpp(cPal8bpp&&) noexcept = default;
    cPal8bpp& operator=(cPal8bpp&&) noexcept = default;

    // Replaces the table with a new all-black one of 256 entries and sets
    // Entries to InitialEntries.
    void Initialize(int16_t InitialEntries);
    // Frees the table; Entries 0.
    void Destroy();

    int16_t Entries() const noexcept { return entries_; }
    void Entries(int16_t New_Entries) noexcept { entries_ = New_Entries; }
    // The 1,024-byte table (blue, green, red, 0 per entry); null without one.
    uint8_t* lpPalette() noexcept { return table_ ? table_->data() : nullptr; }
    const uint8_t* lpPalette() const noexcept { return table_ ? table_->data() : nullptr; }

    // The fixed palettes of cPal32. CreateHalfTone(4) gives the 216-entry
    // cube whose entry r + 6 g + 36 b has the channel values 51 r, 51 g, 51 b.
    void CreateGreyscale(int32_t GreyLevels);
    void CreateHalfTone(int32_t HalftoneLevels);
    void CreateWebSafe();

private:
    std::unique_ptr<palettes::Table> table_;
    int16_t entries_ = 0;
};

}  // namespace zopra
