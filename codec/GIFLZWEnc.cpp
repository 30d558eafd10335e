#include "GIFLZWEnc.h"

#include <algorithm>
#include <cstring>

#include "GIFFormat.h"

namespace zopra {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr uint32_t kTableLimit = 1u << kMaxCodeBits;  // codes 0 .. 4095
// Data bytes per sub-block this encoder writes.
constexpr size_t kBlockBytes = 254;

// Below this many slots in use, emptying them one by one beats a fill.
constexpr uint32_t kFewSlots = 1024;

}  // namespace

void cLZWEncoder::EmptyTable() noexcept {
    if (filledCount_ < kFewSlots) {
        for (uint32_t i = 0; i < filledCount_; ++i) keys_[filled_[i]] = -1;
    } else {
        keys_.fill(-1);
    }
    filledCount_ = 0;
}

void cLZWEncoder::EncodeLZW(std::vector<uint8_t>& Out, const cDib& XOR, uint8_t InitialCodeSize,
                            bool Interlaced) {
    if (XOR.BPP() != 8 || !XOR.hDib()) return;
    const int32_t width = XOR.Width(), height = XOR.Height();
    const int b = InitialCodeSize;
    const uint32_t clear = 1u << (b - 1);
    const uint32_t end = clear + 1;
    int size = b;
    uint32_t largest = (1u << b) - 1;
    uint32_t next = clear + 2;
    // The table is empty between frames.

    // The codes go packed into raw_, which is then cut into sub-blocks. No
    // code is wider than 12 bits, there is at most one code per pixel and
    // one clear per 4,000 codes, and every store writes 8 bytes at the
    // write position: raw_ is sized for that once.
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    const size_t bound = size_t((pixels + pixels / 2048 + 4) * kMaxCodeBits / 8 + 16);
    if (raw_.size() < bound) raw_.resize(bound);
    uint8_t* o = raw_.data();
    uint64_t acc = 0;
    uint32_t bits = 0;
    // Appends a code, least significant bit first, and moves on by the
    // whole bytes filled.
    auto put = [&](uint32_t code, int codeSize) {
        acc |= uint64_t(code) << bits;
        bits += uint32_t(codeSize);
        std::memcpy(o, &acc, sizeof acc);
        o += bits >> 3;
        acc >>= bits & ~7u;
        bits &= 7;
    };

    // Rows in file order: sequential, or the four interlace passes.
    const std::vector<int32_t> rows = gif::RowOrder(height, Interlaced);

    // The first clear code keeps the initial width for the code after it,
    // as any later clear does (this matters only below a minimum code size
    // of 2, where the first free code is past that width).
    put(clear, size);
    if (!rows.empty() && width > 0) {
        // Unsigned, pointer-wide indices keep the lookup of the next code
        // (on which every pixel waits) free of sign extensions.
        size_t prefix = XOR.Row(rows[0])[0];
        for (size_t r = 0; r < rows.size(); ++r) {
            const uint8_t* s = XOR.Row(rows[r]);
            const uint8_t* const e = s + width;
            if (r == 0) ++s;
            for (; s != e; ++s) {
                const size_t p = *s;
                const int32_t key = int32_t(p << 12 | prefix);
                size_t h = (p << 4) ^ prefix;
                if (keys_[h] == key) [[likely]] {
                    prefix = codes_[h];
                    continue;
                }
                // The probe goes on past a slot holding key 0 only when that
                // is the first slot looked at; a new string takes the slot
                // the probe stopped at (which may hold key 0).
                if (keys_[h] >= 0) {
                    const size_t step = h == 0 ? 1 : kHashSize - h;
                    bool found = false;
                    do {
                        h = h >= step ? h - step : h + kHashSize - step;
                        if (keys_[h] == key) {
                            found = true;
                            break;
                        }
                    } while (keys_[h] > 0);
                    if (found) {
                        prefix = codes_[h];
                        continue;
                    }
                }
                put(uint32_t(prefix), size);
                if (next > largest) {
                    ++size;
                    largest = size == kMaxCodeBits ? kTableLimit : (1u << size) - 1;
                }
                if (next < kTableLimit) {
                    codes_[h] = uint16_t(next++);
                    keys_[h] = key;
                    filled_[filledCount_++] = uint16_t(h);
                } else {
                    EmptyTable();
                    next = clear + 2;
                    put(clear, size);
                    size = b;
                    largest = (1u << b) - 1;
                }
                prefix = p;
            }
        }
        put(uint32_t(prefix), size);
        if (next > largest) ++size;
    }
    put(end, size);
    if (bits > 0) ++o;
    EmptyTable();

    const size_t n = size_t(o - raw_.data());
    Out.reserve(Out.size() + n + n / kBlockBytes + 1);
    for (size_t at = 0; at < n; at += kBlockBytes) {
        const size_t count = std::min(kBlockBytes, n - at);
        Out.push_back(uint8_t(count));
        Out.insert(Out.end(), raw_.begin() + std::ptrdiff_t(at), raw_.begin() + std::ptrdiff_t(at + count));
    }
}

}  // namespace zopra
