#include "GIFLZWDec.h"

#include "GIFFormat.h"

#include <algorithm>
#include <cstring>

namespace zopra {

eError cLZWDecoder::DecodeLZW(cDib& XOR, bool Interlaced, uint8_t MinimumCodeSize, std::span<const uint8_t> Data) {
    if (XOR.BPP() != 8 || !XOR.hDib()) return eError::NotIndexed;
    // Roots must fit a byte; larger minimum code sizes are refused by every decoder.
    if (MinimumCodeSize > 8) return eError::LZWBadCodeSize;

    const int32_t width = XOR.Width(), height = XOR.Height();
    const size_t total = size_t(width) * size_t(height);
    // Rows one after another in the bitmap: the stream is decoded in place.
    const bool direct = !Interlaced && (height <= 1 || XOR.BytesPerScanLine() == width);
    uint8_t* out = nullptr;
    if (direct) {
        out = XOR.Row(0);
    } else {
        stream_.resize(total);
        out = stream_.data();
    }
    uint64_t cur = 0;
    const eError result = Decode<true>(out, total, MinimumCodeSize, Data, cur);
    if (!direct) {
        // Rows in the order the data holds them; a short stream fills the
        // rows it reaches, the rest keep their values.
        size_t at = 0;
        for (int pass = 0; pass < (Interlaced ? 4 : 1) && at < cur; ++pass)
            for (int32_t y = Interlaced ? gif::kInterlaceStart[pass] : 0; y < height && at < cur;
                 y += Interlaced ? gif::kInterlaceStep[pass] : 1) {
                const size_t k = std::min<size_t>(size_t(width), size_t(cur - at));
                std::memcpy(XOR.Row(y), stream_.data() + at, k);
                at += k;
            }
    }
    return result;
}

eError cLZWDecoder::CheckLZW(uint64_t Pixels, uint8_t MinimumCodeSize, std::span<const uint8_t> Data) {
    if (MinimumCodeSize > 8) return eError::LZWBadCodeSize;
    uint64_t written = 0;
    return Decode<false>(nullptr, Pixels, MinimumCodeSize, Data, written);
}

template <bool Write>
eError cLZWDecoder::Decode(uint8_t* out, uint64_t total, uint8_t MinimumCodeSize, std::span<const uint8_t> Data,
                           uint64_t& Written) {
    const int m = MinimumCodeSize;
    const uint32_t clear = 1u << m;
    const uint32_t end = clear + 1;
    int size = m + 1;
    uint32_t mask = (1u << size) - 1;
    uint32_t next = clear + 2;

    const uint8_t* in = Data.data();
    const size_t n = Data.size();
    size_t pos = 0;
    uint64_t buf = 0;
    int bits = 0;

    uint64_t cur = 0;        // pixels written
    bool afterClear = true;  // no code since the last clear
    uint64_t prevStart = 0;  // where the last code's string was written
    uint32_t prevLength = 0;
    eError result = eError::None;

    // A stream begins with a clear code. Some encoders leave it out; their
    // first code is then taken as the first code after a clear, as other
    // decoders do, instead of being thrown away: that would shift every pixel.
    while (cur < total) {
        if (bits < size) {
            while (bits <= 56 && pos < n) {
                buf |= uint64_t(in[pos++]) << bits;
                bits += 8;
            }
            if (bits < size) {
                result = eError::LZWOutOfData;
                break;
            }
        }
        const uint32_t c = uint32_t(buf) & mask;
        buf >>= size;
        bits -= size;

        if (c == end) {
            result = eError::LZWEndCode;
            break;
        }
        if (c == clear) {
            afterClear = true;
            size = m + 1;
            mask = (1u << size) - 1;
            next = clear + 2;
            continue;
        }
        uint32_t length = 0;
        const uint64_t room = total - cur;
        if (c < clear) {
            if constexpr (Write) out[cur] = uint8_t(c);
            length = 1;
        } else if (afterClear) {
            // Only a root can follow a clear: the table is empty.
            result = eError::LZWBadCode;
            break;
        } else if (c < next) {
            length = length_[c];
            if constexpr (Write) std::memcpy(out + cur, out + start_[c], size_t(std::min<uint64_t>(length, room)));
        } else if (c == next && next < uint32_t(kTableSize)) {
            // The code being made: the last string and its own first pixel.
            // The copy ends just before cur, where the last string ended.
            length = prevLength + 1;
            if constexpr (Write) {
                std::memcpy(out + cur, out + prevStart, size_t(std::min<uint64_t>(prevLength, room)));
                if (prevLength < room) out[cur + prevLength] = out[prevStart];
            }
        } else {
            result = eError::LZWBadCode;
            break;
        }

        // A full table takes no more entries; codes go on at 12 bits until
        // the encoder sends a clear code (a "deferred clear", which is legal).
        if (!afterClear && next < uint32_t(kTableSize)) {
            start_[next] = uint32_t(prevStart);
            length_[next] = uint16_t(prevLength + 1);
            ++next;
        }
        // Below a minimum code size of 2 the first free code is already
        // past the initial width after the first code: the width grows when
        // the next free code no longer fits, as the encoder (and giflib)
        // have it.
        if (next > mask && size < kMaxCodeBits) {
            ++size;
            mask = (1u << size) - 1;
        }
        afterClear = false;
        prevStart = cur;
        prevLength = length;
        cur += std::min<uint64_t>(length, room);
    }
    Written = cur;
    return result;
}

}  // namespace zopra
