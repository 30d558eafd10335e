// What the searching encoders (cLZWEncoderMax and cLZWEncoderLossy) share:
// the limits of the string table, the clear rule's window, and the packing
// of codes into bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zopra::lzw {

inline constexpr int kMaxCodeBits = 12;
inline constexpr uint32_t kTableLimit = 1u << kMaxCodeBits;  // codes 0 .. 4095
// Old decoders are safe with a table that stops three entries short.
inline constexpr uint32_t kCompatTableLimit = 4093;
// A full table is cleared when the last kWindow codes covered fewer pixels
// than kWindowFactor times the rate the table had while it filled.
inline constexpr size_t kWindow = 128;
inline constexpr double kWindowFactor = 0.9;

// Packs codes least significant bit first into plain bytes.
class BitPacker {
public:
    explicit BitPacker(std::vector<uint8_t>& out) noexcept : out_(out) {}
    void Put(uint32_t code, int size) {
        acc_ |= uint64_t(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void Finish() {
        if (bits_ > 0) out_.push_back(uint8_t(acc_));
        acc_ = 0;
        bits_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

}  // namespace zopra::lzw
