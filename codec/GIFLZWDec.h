// LZW decoding of one GIF image's data into an 8-bit bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cDib.h"
#include "cError.h"

namespace zopra {

// Holds the decoder's tables; one object can decode any number of images,
// one at a time. Every abnormal condition ends the image silently: pixels
// written so far stay, the others keep their previous values.
//
// A decode ends with eError::None when every pixel of the image was
// written, or else with LZWEndCode (the end code came before the image was
// complete), LZWOutOfData (the data ran out before), LZWBadCode (a code
// beyond the next free table entry), LZWBadCodeSize (a minimum code size no
// decoder accepts, above 8) or NotIndexed (the bitmap is not an 8-bit one:
// nothing decoded).
//
// Each code's string already lies in the output: a code made from code P
// and a pixel is P's string as it was written, followed by the first pixel
// written after it. The table therefore holds, per code, where its string
// lies in the image's pixel stream and how long it is, and a code's pixels
// are copied in one piece instead of being walked through their prefixes.
class cLZWDecoder {
public:
    eError DecodeLZW(cDib& XOR, bool Interlaced, uint8_t MinimumCodeSize, std::span<const uint8_t> Data);
    // Decodes Data as for an image of Pixels pixels without keeping them:
    // how the decode of such an image would end (never NotIndexed).
    eError CheckLZW(uint64_t Pixels, uint8_t MinimumCodeSize, std::span<const uint8_t> Data);

private:
    // The decode of Total pixels into Out, or (without Write) only their
    // count; Written gets how many pixels the data gave.
    template <bool Write>
    eError Decode(uint8_t* Out, uint64_t Total, uint8_t MinimumCodeSize, std::span<const uint8_t> Data,
                     uint64_t& Written);

    static constexpr int kMaxCodeBits = 12;
    static constexpr int kTableSize = 1 << kMaxCodeBits;

    // Where each code's string starts in the pixel stream, and its length.
    std::array<uint32_t, kTableSize> start_{};
    std::array<uint16_t, kTableSize> length_{};
    // The pixel stream in the order the data holds it, for images whose
    // rows are not one block in the bitmap (interlaced, or padded rows).
    std::vector<uint8_t> stream_;
};

}  // namespace zopra
