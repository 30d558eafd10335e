// LZW decoding of one GIF image's data into an 8-bit bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cDib.h"

namespace zopra {

// How a decode ended.
enum class LZWResult : uint8_t {
    Complete,      // every pixel of the image was written
    EndCode,       // the end code came before the image was complete
    OutOfData,     // the data ran out before the image was complete
    BadCode,       // a code beyond the next free table entry
    BadCodeSize,   // a minimum code size no decoder accepts (above 8)
    NotIndexed,    // the bitmap is not an 8-bit one: nothing decoded
};

// Holds the decoder's tables; one object can decode any number of images,
// one at a time. Every abnormal condition ends the image silently: pixels
// written so far stay, the others keep their previous values.
class cLZWDecoder {
public:
    LZWResult DecodeLZW(cDib& XOR, bool Interlaced, uint8_t MinimumCodeSize,
                        std::span<const uint8_t> Data);
    // Decodes Data as for an image of Pixels pixels without keeping them:
    // how the decode of such an image would end (never NotIndexed).
    LZWResult CheckLZW(uint64_t Pixels, uint8_t MinimumCodeSize, std::span<const uint8_t> Data);

private:
    // The decode, giving the pixels to Out, whose Put(pixel) is false once
    // the image is complete.
    template <class Out>
    LZWResult Decode(Out& out, uint8_t MinimumCodeSize, std::span<const uint8_t> Data);

    static constexpr int kMaxCodeBits = 12;
    static constexpr int kTableSize = 1 << kMaxCodeBits;
    // Longest string a 12-bit table can hold, plus the one pixel of the
    // "code equals next free code" case.
    static constexpr int kStackSize = kTableSize + 1;

    std::array<uint16_t, kTableSize> prefix_{};
    std::array<uint8_t, kTableSize> suffix_{};
    std::array<uint8_t, kStackSize> stack_{};
};

}  // namespace zopra
