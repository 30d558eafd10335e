// What giflib reads from a GIF in memory, for tests that compare our
// writer's output with the reference decoder.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zopra::test {

struct GiflibFrame {
    std::vector<uint8_t> pixels;
    int transparent = -1;
};

// Every frame giflib reads from Bytes; empty when DGifSlurp fails.
inline std::vector<GiflibFrame> GiflibFrames(const std::vector<uint8_t>& Bytes) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } src{&Bytes, 0};
    auto read = [](GifFileType* f, GifByteType* to, int n) -> int {
        auto* s = static_cast<Source*>(f->UserData);
        const size_t k = std::min(size_t(n), s->bytes->size() - s->at);
        std::memcpy(to, s->bytes->data() + s->at, k);
        s->at += k;
        return int(k);
    };
    int err = 0;
    GifFileType* f = DGifOpen(&src, read, &err);
    std::vector<GiflibFrame> out;
    if (!f) return out;
    if (DGifSlurp(f) == GIF_OK)
        for (int n = 0; n < f->ImageCount; ++n) {
            const SavedImage& im = f->SavedImages[n];
            GiflibFrame frame;
            frame.pixels.assign(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height));
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(f, n, &gcb) == GIF_OK) frame.transparent = gcb.TransparentColor;
            out.push_back(std::move(frame));
        }
    DGifCloseFile(f, &err);
    return out;
}

// The first image's pixels; empty when giflib cannot read the GIF.
inline std::vector<uint8_t> GiflibPixels(const std::vector<uint8_t>& Bytes) {
    std::vector<GiflibFrame> frames = GiflibFrames(Bytes);
    return frames.empty() ? std::vector<uint8_t>{} : std::move(frames.front().pixels);
}

}  // namespace zopra::test
