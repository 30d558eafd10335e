// libFuzzer target: reads any bytes as a GIF, writes what was read and reads
// that again. A document we wrote must read back undamaged, with the same
// frames and pixels; anything else is a fault and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cGIF.h"

namespace {

// Small enough that a few bytes cannot make the reader allocate gigabytes,
// and that huge mostly empty frames do not slow the fuzzing down.
constexpr uint64_t kMaxPixels = 1000000;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "gif_fuzzer: %s\n", what.c_str());
    std::abort();
}

bool SamePixels(const zopra::cDib& a, const zopra::cDib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.hDib() != b.hDib()) return false;
    if (!a.hDib()) return true;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width())) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zopra::cGIF gif;
    gif.MaxPixels(kMaxPixels);
    if (!gif.LoadFromStream(std::span<const uint8_t>(data, size))) return 0;

    gif.CoverPixelValues();
    std::vector<uint8_t> written;
    std::string why;
    if (!gif.SaveToStream(written, 1, gif.FramesCount(), 0, &why)) return 0;

    zopra::cGIF again;
    again.MaxPixels(kMaxPixels);
    if (!again.LoadFromStream(written, &why)) Fault("our own file does not read: " + why);
    if (again.IsDamaged()) Fault("our own file reads as damaged: " + again.DamageReason());
    if (again.FramesCount() != gif.FramesCount())
        Fault("frames " + std::to_string(gif.FramesCount()) + " written, " +
              std::to_string(again.FramesCount()) + " read back");
    // A document without frames is written without the loop extension.
    if (gif.FramesCount() > 0 &&
        (again.LoopExtension() != gif.LoopExtension() ||
         (gif.LoopExtension() && again.AnimationLoops() != gif.AnimationLoops())))
        Fault("the loop extension reads back changed");
    for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
        const std::string frame = "frame " + std::to_string(n);
        if (!SamePixels(gif.FrameDIBXOR(n), again.FrameDIBXOR(n))) Fault(frame + " reads back with other pixels");
        if (again.FrameLeft(n) != gif.FrameLeft(n) || again.FrameTop(n) != gif.FrameTop(n) ||
            again.FrameDelay(n) != gif.FrameDelay(n) || again.FrameDisposalMethod(n) != gif.FrameDisposalMethod(n) ||
            again.FrameInterlaced(n) != gif.FrameInterlaced(n) || again.FrameUserInput(n) != gif.FrameUserInput(n) ||
            again.FrameUseTransparentColor(n) != gif.FrameUseTransparentColor(n) ||
            again.FrameTransparentColorIndex(n) != gif.FrameTransparentColorIndex(n))
            Fault(frame + " reads back with other attributes");
    }
    return 0;
}
