// libFuzzer target for the optimization pipeline: every GIF the reader takes
// as undamaged goes through both frame methods, and what the pipeline
// writes must read back undamaged; so must the file as the maximum
// compression writes it (pixel choices, searched encodings) and the
// animation rebuilt from its played pictures (in strict mode also the same
// when rebuilt as the file is read). With ZOPRA_FUZZ_PLAYBACK=1 in the
// environment the result must also save and play exactly as the original
// (the check the batch run makes before it keeps a result), which turns the
// fuzzer into a search for optimizations that change how a file plays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "GIFLZWEncMax.h"
#include "cGIF.h"
#include "cGIFPlayer.h"
#include "mCanvasRebuild.h"
#include "mGIFOptimizer.h"

namespace {

// Small documents keep the run rate up; the pipeline's work is per pixel.
constexpr uint64_t kMaxPixels = 200'000;
constexpr int16_t kMaxFrames = 64;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "optimizer_fuzzer: %s\n", what.c_str());
    std::abort();
}

bool Load(zopra::cGIF& gif, std::span<const uint8_t> bytes) {
    gif.MaxPixels(kMaxPixels);
    return gif.LoadFromStream(bytes) && !gif.IsDamaged() && gif.FramesCount() <= kMaxFrames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zopra;
    static const bool strict = [] {
        const char* v = std::getenv("ZOPRA_FUZZ_PLAYBACK");
        return v && *v == '1';
    }();
    const std::span<const uint8_t> bytes(data, size);
    cGIF original;
    if (!Load(original, bytes)) return 0;
    const uint64_t screen = uint64_t(original.ScreenWidth()) * original.ScreenHeight();
    if (screen > kMaxPixels) return 0;

    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
        cGIF gif;
        Load(gif, bytes);
        cProgress progress;
        OptimizeOptions options;
        options.Method = method;
        OptimizeDocument(gif, options, progress);
        std::vector<uint8_t> written;
        if (const cStatus saved = gif.SaveToStream(written, 1, gif.FramesCount(), 0); !saved) {
            if (strict) Fault("method " + std::to_string(method) + ": the result cannot be saved: " + saved.Text());
            continue;
        }
        cGIF back;
        back.MaxPixels(kMaxPixels);
        if (const cStatus read = back.LoadFromStream(written); !read) Fault("the result does not read: " + read.Text());
        if (back.IsDamaged()) Fault("the result reads as damaged: " + back.DamageReason());
        if (!strict) continue;
        cPlaybackComparer comparer(kMaxPixels * 4);
        const auto verdict = comparer.Compare(original, back);
        if (verdict.Result == cPlaybackComparison::eResult::Different)
            Fault("method " + std::to_string(method) + ": the result plays differently: " + verdict.Detail);
    }

    // Maximum compression's writer, on the file as read and on the
    // rebuilt animation: what it writes must play as the same document
    // written plainly does.
    auto checkMax = [&](const cGIF& gif, const char* what) {
        cMaxLZWOptions max;
        max.Quick = size % 2 == 0;
        std::vector<uint8_t> plain, written;
        if (!gif.SaveToStream(plain, 1, gif.FramesCount(), 0) || !gif.SaveToStream(written, 1, gif.FramesCount(), 0, &max))
            return;
        cGIF back;
        back.MaxPixels(kMaxPixels);
        if (const cStatus read = back.LoadFromStream(written); !read)
            Fault(std::string(what) + " does not read: " + read.Text());
        if (back.IsDamaged()) Fault(std::string(what) + " reads as damaged: " + back.DamageReason());
        if (!strict) return;
        cGIF reference;
        reference.MaxPixels(kMaxPixels);
        if (!reference.LoadFromStream(plain) || reference.IsDamaged()) return;
        cPlaybackComparer comparer(kMaxPixels * 4);
        const auto verdict = comparer.Compare(reference, back);
        if (verdict.Result == cPlaybackComparison::eResult::Different)
            Fault(std::string(what) + " plays differently from its plain encoding: " + verdict.Detail);
    };
    checkMax(original, "the maximum compression's encoding");
    cGIF rebuilt;
    if (!RebuildFromCanvases(original, rebuilt)) return 0;
    checkMax(rebuilt, "the rebuilt animation");
    if (!strict) return 0;
    // The rebuilt animation itself must play as the original, and the
    // rebuild that plays the file as it reads it must make the same.
    std::vector<uint8_t> plain, streamedPlain;
    if (!rebuilt.SaveToStream(plain, 1, rebuilt.FramesCount(), 0)) Fault("the rebuilt animation cannot be saved");
    cGIF streamed;
    if (!RebuildFromFile(bytes, original.FramesCount(), streamed) ||
        !streamed.SaveToStream(streamedPlain, 1, streamed.FramesCount(), 0) || streamedPlain != plain)
        Fault("the animation rebuilt as the file is read differs");
    cGIF back;
    back.MaxPixels(kMaxPixels);
    if (!back.LoadFromStream(plain) || back.IsDamaged()) Fault("the rebuilt animation does not read back");
    cPlaybackComparer comparer(kMaxPixels * 4);
    const auto verdict = comparer.Compare(original, back);
    if (verdict.Result == cPlaybackComparison::eResult::Different)
        Fault("the rebuilt animation plays differently: " + verdict.Detail);
    return 0;
}
