// The check the GIF fuzzer makes of every input, shared with the test that
// replays the inputs that once failed it: read the bytes as a GIF, write what
// was read, read that again. A document we wrote must read back undamaged,
// with the same frames, pixels and frame attributes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cGIF.h"

namespace zopra::fuzz {

// Small enough that a few bytes cannot make the reader allocate gigabytes,
// and that huge mostly empty frames do not slow the fuzzing down.
inline constexpr uint64_t kMaxPixels = 1'000'000;

inline bool SamePixels(const cDib& a, const cDib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.hDib() != b.hDib()) return false;
    for (int32_t y = 0; a.hDib() && y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width())) != 0) return false;
    return true;
}

inline bool SameAttributes(const cGIF& a, const cGIF& b, int16_t n) {
    return a.FrameLeft(n) == b.FrameLeft(n) && a.FrameTop(n) == b.FrameTop(n) &&
           a.FrameDelay(n) == b.FrameDelay(n) && a.FrameDisposalMethod(n) == b.FrameDisposalMethod(n) &&
           a.FrameInterlaced(n) == b.FrameInterlaced(n) && a.FrameUserInput(n) == b.FrameUserInput(n) &&
           a.FrameUseTransparentColor(n) == b.FrameUseTransparentColor(n) &&
           // The index is written only for a frame that uses it; without the
           // flag a document may hold any index (an earlier extension's).
           (!a.FrameUseTransparentColor(n) ||
            a.FrameTransparentColorIndex(n) == b.FrameTransparentColorIndex(n));
}

// What went wrong with the bytes, or an empty text when nothing did. Bytes
// that do not read as a GIF, or a document the writer refuses, are fine.
inline std::string RoundTripFault(std::span<const uint8_t> bytes) {
    cGIF gif;
    gif.MaxPixels(kMaxPixels);
    if (!gif.LoadFromStream(bytes)) return {};
    gif.CoverPixelValues();
    std::vector<uint8_t> written;
    if (!gif.SaveToStream(written, 1, gif.FramesCount(), 0)) return {};

    cGIF again;
    again.MaxPixels(kMaxPixels);
    if (const cStatus read = again.LoadFromStream(written); !read) return "our own file does not read: " + read.Text();
    if (again.IsDamaged()) return "our own file reads as damaged: " + again.DamageReason();
    if (again.FramesCount() != gif.FramesCount())
        return "frames " + std::to_string(gif.FramesCount()) + " written, " + std::to_string(again.FramesCount()) +
               " read back";
    // A document without frames is written without the loop extension.
    if (gif.FramesCount() > 0 &&
        (again.LoopExtension() != gif.LoopExtension() ||
         (gif.LoopExtension() && again.AnimationLoops() != gif.AnimationLoops())))
        return "the loop extension reads back changed";
    for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
        if (!SamePixels(gif.FrameDIBXOR(n), again.FrameDIBXOR(n)))
            return "frame " + std::to_string(n) + " reads back with other pixels";
        if (!SameAttributes(gif, again, n)) return "frame " + std::to_string(n) + " reads back with other attributes";
    }
    return {};
}

}  // namespace zopra::fuzz
