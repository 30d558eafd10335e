#include "GIFLZWDec.h"

#include "GIFFormat.h"

namespace zopra {

namespace {

// Writes decoded pixels in sequential or interlaced row order.
class RowCursor {
public:
    RowCursor(cDib& dib, bool interlaced) noexcept
        : dib_(dib), width_(dib.Width()), height_(dib.Height()), interlaced_(interlaced) {
        row_ = dib_.Row(0);
    }
    bool Done() const noexcept { return done_; }
    // Writes one pixel; false once the image is complete.
    bool Put(uint8_t v) noexcept {
        row_[x_] = v;
        if (++x_ == width_) NextRow();
        return !done_;
    }

private:
    void NextRow() noexcept {
        x_ = 0;
        y_ += interlaced_ ? gif::kInterlaceStep[pass_] : 1;
        while (y_ >= height_) {
            // Passes whose start row lies below the image contribute nothing.
            if (!interlaced_ || ++pass_ > 3) {
                done_ = true;
                return;
            }
            y_ = gif::kInterlaceStart[pass_];
        }
        row_ = dib_.Row(y_);
    }

    cDib& dib_;
    int32_t width_, height_;
    bool interlaced_;
    int32_t x_ = 0, y_ = 0, pass_ = 0;
    uint8_t* row_;
    bool done_ = false;
};

// Counts pixels instead of writing them.
class PixelCounter {
public:
    explicit PixelCounter(uint64_t pixels) noexcept : left_(pixels) {}
    bool Put(uint8_t) noexcept { return --left_ > 0; }

private:
    uint64_t left_;
};

}  // namespace

LZWResult cLZWDecoder::DecodeLZW(cDib& XOR, bool Interlaced, uint8_t MinimumCodeSize,
                                 std::span<const uint8_t> Data) {
    if (XOR.BPP() != 8 || !XOR.hDib()) return LZWResult::NotIndexed;
    // Roots must fit a byte; larger minimum code sizes are refused by every decoder.
    if (MinimumCodeSize > 8) return LZWResult::BadCodeSize;
    RowCursor out(XOR, Interlaced);
    return Decode(out, MinimumCodeSize, Data);
}

LZWResult cLZWDecoder::CheckLZW(uint64_t Pixels, uint8_t MinimumCodeSize, std::span<const uint8_t> Data) {
    if (MinimumCodeSize > 8) return LZWResult::BadCodeSize;
    if (Pixels == 0) return LZWResult::Complete;
    PixelCounter out(Pixels);
    return Decode(out, MinimumCodeSize, Data);
}

template <class Out>
LZWResult cLZWDecoder::Decode(Out& out, uint8_t MinimumCodeSize, std::span<const uint8_t> Data) {

    const int m = MinimumCodeSize;
    const uint32_t clear = 1u << m;
    const uint32_t end = clear + 1;
    int size = m + 1;
    uint32_t largest = (1u << size) - 1;
    uint32_t next = clear + 2;

    const uint8_t* in = Data.data();
    const size_t n = Data.size();
    size_t pos = 0;
    uint32_t buf = 0;
    int bits = 0;
    constexpr uint32_t kNoData = 0xFFFFFFFFu;

    auto readCode = [&]() -> uint32_t {
        while (bits < size) {
            if (pos == n) return kNoData;
            buf |= uint32_t(in[pos++]) << bits;
            bits += 8;
        }
        const uint32_t c = buf & ((1u << size) - 1);
        buf >>= size;
        bits -= size;
        return c;
    };

    bool afterClear = true;
    uint32_t prev = 0;
    uint8_t prevFirst = 0;

    // A stream begins with a clear code. Some encoders leave it out; their
    // first code is then taken as the first code after a clear, as other
    // decoders do, instead of being thrown away (gif::kQuirkFirstCodeMayBeRoot).
    for (;;) {
        const uint32_t c = readCode();
        if (c == kNoData) return LZWResult::OutOfData;
        if (c == end) return LZWResult::EndCode;
        if (c == clear) {
            afterClear = true;
            size = m + 1;
            largest = (1u << size) - 1;
            next = clear + 2;
            continue;
        }
        if (afterClear) {
            // Only a root can follow a clear: the table is empty.
            if (c > clear) return LZWResult::BadCode;
            afterClear = false;
            prev = c;
            prevFirst = uint8_t(c);
            if (!out.Put(uint8_t(c))) return LZWResult::Complete;
            // Below a minimum code size of 2 the first free code is already
            // past the initial width: it grows after this first code, as the
            // encoder (and giflib) have it.
            if (next > largest && size < kMaxCodeBits) {
                ++size;
                largest = (1u << size) - 1;
            }
            continue;
        }

        // Build the string on the stack, last pixel first.
        int sp = 0;
        uint32_t k = c;
        if (c == next && next < uint32_t(kTableSize)) {
            stack_[sp++] = prevFirst;
            k = prev;
        } else if (c >= next) {
            return LZWResult::BadCode;
        }
        while (k > end) {
            stack_[sp++] = suffix_[k];
            k = prefix_[k];
        }
        stack_[sp++] = uint8_t(k);
        const uint8_t firstPixel = uint8_t(k);
        while (sp > 0)
            if (!out.Put(stack_[--sp])) return LZWResult::Complete;

        // A full table takes no more entries; codes go on at 12 bits until
        // the encoder sends a clear code (gif::kQuirkDeferredClear).
        if (next < uint32_t(kTableSize)) {
            prefix_[next] = uint16_t(prev);
            suffix_[next] = firstPixel;
            ++next;
            if (next > largest && size < kMaxCodeBits) {
                ++size;
                largest = (1u << size) - 1;
            }
        }
        prev = c;
        prevFirst = firstPixel;
    }
}

}  // namespace zopra
