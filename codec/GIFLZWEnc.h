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
    cLZWEncoder() noexcept { keys_.fill(-1); }
    // Appends the data sub-blocks (each at most 254 data bytes, without the
    // block terminator) for XOR's pixels to Out. InitialCodeSize is the
    // minimum code size + 1. Pixel values must be below the clear code.
    // Nothing is written for a bitmap that is not 8-bit.
    void EncodeLZW(std::vector<uint8_t>& Out, const cDib& XOR, uint8_t InitialCodeSize,
                   bool Interlaced);

private:
    static constexpr int kHashSize = 5003;
    // Empties the table: the slots in use one by one when they are few
    // (small frames, which would spend more on a whole fill than on their
    // pixels), otherwise all.
    void EmptyTable() noexcept;
    // A slot is free when its key is -1; a code is read only from a slot
    // whose key matched, so codes_ needs no initial value.
    std::array<int32_t, kHashSize> keys_;
    std::array<uint16_t, kHashSize> codes_;
    // The slots filled since the table was last emptied, in order.
    std::array<uint16_t, 4096> filled_;
    uint32_t filledCount_ = 0;
    // The packed code stream of the frame being encoded, kept for the next.
    std::vector<uint8_t> raw_;
};

}  // namespace zopra
