// LZW encoding of one 8-bit bitmap into GIF image data sub-blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cDib.h"

namespace zopra {

// Holds the encoder's string table: an open-addressing hash of 5003 slots
// with a fixed probe rule. The rule decides which strings are found and so
// the exact codes written; it must not change.
class cLZWEncoder {
public:
    // Appends the data sub-blocks (each at most 254 data bytes, without the
    // block terminator) for XOR's pixels to Out. InitialCodeSize is the
    // minimum code size + 1. Pixel values must be below the clear code.
    // Nothing is written for a bitmap that is not 8-bit.
    void EncodeLZW(std::vector<uint8_t>& Out, const cDib& XOR, uint8_t InitialCodeSize,
                   bool Interlaced);

private:
    static constexpr int kHashSize = 5003;
    std::array<int32_t, kHashSize> keys_{};
    std::array<uint16_t, kHashSize> codes_{};
};

}  // namespace zopra
