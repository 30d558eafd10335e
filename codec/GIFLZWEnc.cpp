#include "GIFLZWEnc.h"

#include "GIFFormat.h"

namespace zopra {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr uint32_t kTableLimit = 1u << kMaxCodeBits;  // codes 0 .. 4095

// Packs codes least significant bit first into sub-blocks of 254 bytes.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out) noexcept : out_(out) {}
    void Put(uint32_t code, int size) {
        acc_ &= (1u << bits_) - 1;
        acc_ |= code << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            Emit(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void Finish() {
        while (bits_ > 0) {
            Emit(uint8_t(acc_));
            acc_ >>= 8;
            bits_ = bits_ > 8 ? bits_ - 8 : 0;
        }
        Flush();
    }

private:
    void Emit(uint8_t b) {
        buf_[++count_] = b;
        if (count_ == 254) Flush();
    }
    void Flush() {
        if (count_ == 0) return;
        buf_[0] = uint8_t(count_);
        out_.insert(out_.end(), buf_, buf_ + count_ + 1);
        count_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int bits_ = 0;
    uint8_t buf_[256] = {};
    int count_ = 0;
};

}  // namespace

void cLZWEncoder::EncodeLZW(std::vector<uint8_t>& Out, const cDib& XOR, uint8_t InitialCodeSize,
                            bool Interlaced) {
    if (XOR.BPP() != 8 || !XOR.hDib()) return;
    const int b = InitialCodeSize;
    const uint32_t clear = 1u << (b - 1);
    const uint32_t end = clear + 1;
    int size = b;
    uint32_t largest = (1u << b) - 1;
    uint32_t next = clear + 2;
    // The stream's first clear code counts as a clear like any later one:
    // the code after it keeps the initial width. (This matters only below a
    // minimum code size of 2, where the first free code is past that width.)
    bool pendingClear = true;
    keys_.fill(-1);

    CodeWriter w(Out);
    auto writeCode = [&](uint32_t c) {
        w.Put(c, size);
        if (next > largest || pendingClear) {
            if (pendingClear) {
                size = b;
                largest = (1u << b) - 1;
                pendingClear = false;
            } else {
                ++size;
                largest = size == kMaxCodeBits ? kTableLimit : (1u << size) - 1;
            }
        }
        if (c == end) w.Finish();
    };

    // Rows in file order: sequential, or the four interlace passes.
    const int32_t width = XOR.Width(), height = XOR.Height();
    const std::vector<int32_t> rows = gif::RowOrder(height, Interlaced);

    writeCode(clear);
    int32_t prefix = XOR.Row(rows[0])[0];
    bool firstPixel = true;
    for (const int32_t y : rows) {
        const uint8_t* row = XOR.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (firstPixel) {
                firstPixel = false;
                continue;
            }
            const int32_t p = row[x];
            const int32_t key = p * 4096 + prefix;
            int32_t h = (p << 4) ^ prefix;
            if (keys_[size_t(h)] == key) {
                prefix = codes_[size_t(h)];
                continue;
            }
            if (keys_[size_t(h)] >= 0) {
                const int32_t step = h == 0 ? 1 : kHashSize - h;
                bool found = false;
                do {
                    h -= step;
                    if (h < 0) h += kHashSize;
                    if (keys_[size_t(h)] == key) {
                        prefix = codes_[size_t(h)];
                        found = true;
                        break;
                    }
                } while (keys_[size_t(h)] > 0);
                if (found) continue;
            }
            writeCode(uint32_t(prefix));
            if (next < kTableLimit) {
                codes_[size_t(h)] = uint16_t(next++);
                keys_[size_t(h)] = key;
            } else {
                keys_.fill(-1);
                next = clear + 2;
                pendingClear = true;
                writeCode(clear);
            }
            prefix = p;
        }
    }
    writeCode(uint32_t(prefix));
    writeCode(end);
}

}  // namespace zopra
