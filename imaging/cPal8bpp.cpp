/*
 * Owns the table for 8-bit bitmaps and fills it with fixed palettes.
 */
#include "cPal8bpp.h"

namespace zopra {

void cPal8bpp::Initialize(int16_t InitialEntries) {
    table_ = std::make_unique<palettes::Table>();
    entries_ = InitialEntries;
}

void cPal8bpp::Destroy() {
    entries_ = 0;
    table_.reset();
}

void cPal8bpp::CreateGreyscale(int32_t GreyLevels) {
    // The writer needs an existing table, so Initialize comes first; its count of 0 is replaced by
    // the number of entries written.
    Initialize(0);
    entries_ = int16_t(palettes::WriteGreyscale(*table_, GreyLevels));
}

void cPal8bpp::CreateHalfTone(int32_t HalftoneLevels) {
    Initialize(0);
    entries_ = int16_t(palettes::WriteHalfTone(*table_, HalftoneLevels));
}

void cPal8bpp::CreateWebSafe() {
    Initialize(0);
    entries_ = int16_t(palettes::WriteWebSafe(*table_));
}

}  // namespace zopra
