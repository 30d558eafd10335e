/*
 * Fills one 256-entry table from a fixed palette or from an image's own colours, and answers
 * nearest-colour queries on it. Each Create member starts with a fresh black table from
 * InitializePalette and then stores the number of entries written, which bounds the later
 * searches.
 */
#include "cPal32.h"

#include <algorithm>

#include "cDIB32.h"
#include "cOctree.h"

namespace zopra {

uint8_t* cPal32::InitializePalette() {
    table_ = std::make_unique<palettes::Table>();
    maxCount_ = 0;
    return table_->data();
}

void cPal32::Clear() {
    table_.reset();
    maxCount_ = 0;
}

void cPal32::CreateGreyscale(int32_t GreyLevels) {
    InitializePalette();
    maxCount_ = palettes::WriteGreyscale(*table_, GreyLevels);
}

void cPal32::CreateHalfTone(int32_t HalftoneLevels) {
    InitializePalette();
    maxCount_ = palettes::WriteHalfTone(*table_, HalftoneLevels);
}

void cPal32::CreateWebSafe() {
    InitializePalette();
    maxCount_ = palettes::WriteWebSafe(*table_);
}

void cPal32::CreateOptimal(const cDIB32& oDIB32, int32_t nColors, int32_t nLevels, float RWeight,
                           float GWeight, float BWeight) {
    // A table holds 256 entries, so no more leaves than that may remain.
    nColors = std::min(nColors, palettes::kTableEntries);
    cOctree tree(nLevels, RWeight, GWeight, BWeight);
    if (oDIB32.hDib()) {
        const uint8_t* p = oDIB32.DIBitsPtr();
        const size_t pixels = size_t(oDIB32.Width()) * size_t(oDIB32.Height());
        for (size_t i = 0; i < pixels; ++i, p += 4) {
            // Pixels are stored blue first, hence the reversed indices. Reducing after each pixel
            // keeps the tree small; the loop also ends when ReduceTree finds nothing to merge,
            // which leaves at most 8 leaves.
            tree.AddColor(p[2], p[1], p[0]);
            while (tree.LeafCount() > nColors && tree.ReduceTree()) {
            }
        }
    }
    // An image without pixels ends here with a black table and no entries in use.
    InitializePalette();
    maxCount_ = tree.WritePalette(*table_);
}

uint8_t cPal32::NearestIndex(uint8_t R, uint8_t G, uint8_t B) const noexcept {
    return palettes::cNearestColor(PalettePtr(), maxCount_).Find(R, G, B);
}

}  // namespace zopra
