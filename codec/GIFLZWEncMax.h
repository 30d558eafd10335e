// LZW encoding that searches for the shortest code stream of a frame: the
// compressing counterpart of cLZWEncoder, whose output it never replaces
// for the ordinary methods.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cDib.h"

namespace zopra {

// How the writer encodes image data when it aims at the smallest file.
struct cMaxLZWOptions {
    // Caps the string table at 4,093 entries and clears it as soon as it is
    // full, for old decoders that mishandle a full table; otherwise a full
    // table may be kept (a "deferred clear"), which the format allows.
    bool Compat = false;
};

// Encodes one frame several ways and keeps the shortest stream:
// - an exact string table (every string is found, so no string is entered
//   twice),
// - sub-blocks of 255 bytes,
// - for a full table: clear at once, keep it until the codes of the full
//   table have become shorter on average than when it filled, keep it for
//   good, or clear when the last 128 codes cover fewer than 0.9 times the
//   pixels per code of the moment it filled;
// - clears placed by dynamic programming: the stream is cut into blocks
//   that each start with an empty table, at candidate points every few
//   thousand pixels (a block may end inside a match, by writing the code of
//   the string matched so far), choosing the cuts that give the fewest bits.
// The minimum code size is the caller's: the smallest that holds the
// frame's highest pixel value is the cheapest.
class cLZWEncoderMax {
public:
    explicit cLZWEncoderMax(cMaxLZWOptions Options = {}) : options_(Options) {}

    // The smallest minimum code size (2 to 8) whose clear code lies above
    // every pixel of XOR.
    static int MinimumCodeSizeFor(const cDib& XOR) noexcept;

    // Appends the data sub-blocks (without the terminator) for Pixels, given
    // in stream order, to Out. Every pixel must be below 2^MinimumCodeSize.
    void Encode(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize);
    // The same for a bitmap's pixels, read in interlaced order when asked.
    void EncodeLZW(std::vector<uint8_t>& Out, const cDib& XOR, int MinimumCodeSize, bool Interlaced);

    // What to do with a full table.
    enum class eFullTable : uint8_t { ClearAtOnce, ClearWhenWorse, Keep, ClearOnWindow };
    // The packed code stream (no sub-blocks) under one policy.
    void EncodeStream(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                      eFullTable Policy);

    // The packed code stream with the clears placed by dynamic programming;
    // false (and nothing written) when the table never fills, where a clear
    // cannot help.
    bool EncodeOptimalClears(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize);

private:
    void EmptyTable();
    cMaxLZWOptions options_;
    // child_[code << m | pixel]: the code of that string extended by the
    // pixel, 0 when the table has none (no string's code is 0 once it is
    // an extension, as codes 0 .. clear + 1 are the roots and controls).
    std::vector<uint16_t> child_;
    // The child_ slots in use, to empty the table without touching the rest.
    std::vector<uint32_t> used_;
    std::vector<uint8_t> best_, trial_, pixels_;
    // The dynamic programme's cut points and, per cut, the fewest bits up to
    // it and the cut its last block starts at.
    std::vector<size_t> cuts_;
    std::vector<uint64_t> bitsTo_;
    std::vector<uint32_t> from_;
};

}  // namespace zopra
