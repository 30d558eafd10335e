// giflib, the reference decoder the tests compare our reader and writer
// with: a file or bytes read completely, and the frames it found.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zopra::test {

// A file read completely by giflib (DGifSlurp), from its path or from
// bytes in memory, or the reason it could not be.
class Giflib {
public:
    explicit Giflib(const std::filesystem::path& path) {
        int err = 0;
        Slurp(DGifOpenFileName(path.c_str(), &err), err);
    }
    explicit Giflib(std::span<const uint8_t> bytes) : bytes_(bytes) {
        int err = 0;
        Slurp(DGifOpen(this, &Giflib::ReadMemory, &err), err);
    }
    ~Giflib() {
        int err = 0;
        if (gif_) DGifCloseFile(gif_, &err);
    }
    Giflib(const Giflib&) = delete;
    Giflib& operator=(const Giflib&) = delete;

    bool Ok() const noexcept { return gif_ && why_.empty(); }
    const std::string& Why() const noexcept { return why_; }
    GifFileType* operator->() const noexcept { return gif_; }
    GifFileType* Get() const noexcept { return gif_; }

    // Every image's pixels and transparent index (-1 for none).
    struct Frame {
        std::vector<uint8_t> pixels;
        int transparent = -1;
    };
    std::vector<Frame> Frames() const {
        std::vector<Frame> out;
        if (!Ok()) return out;
        for (int n = 0; n < gif_->ImageCount; ++n) {
            const SavedImage& im = gif_->SavedImages[n];
            Frame frame;
            frame.pixels.assign(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height));
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(gif_, n, &gcb) == GIF_OK) frame.transparent = gcb.TransparentColor;
            out.push_back(std::move(frame));
        }
        return out;
    }

private:
    void Slurp(GifFileType* gif, int err) {
        gif_ = gif;
        if (!gif_) {
            why_ = "giflib cannot open it: " + ErrorText(err);
            return;
        }
        if (DGifSlurp(gif_) != GIF_OK) why_ = "giflib cannot decode it: " + ErrorText(gif_->Error);
    }
    static int ReadMemory(GifFileType* f, GifByteType* to, int n) {
        auto* self = static_cast<Giflib*>(f->UserData);
        const size_t k = std::min(size_t(n), self->bytes_.size() - self->at_);
        std::memcpy(to, self->bytes_.data() + self->at_, k);
        self->at_ += k;
        return int(k);
    }
    static std::string ErrorText(int err) {
        const char* text = GifErrorString(err);
        return text ? text : "error " + std::to_string(err);
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    GifFileType* gif_ = nullptr;
    std::string why_;
};

// Every frame giflib reads from Bytes; empty when it cannot read them.
inline std::vector<Giflib::Frame> GiflibFrames(const std::vector<uint8_t>& Bytes) { return Giflib(Bytes).Frames(); }

// The first image's pixels; empty when giflib cannot read the GIF.
inline std::vector<uint8_t> GiflibPixels(const std::vector<uint8_t>& Bytes) {
    std::vector<Giflib::Frame> frames = GiflibFrames(Bytes);
    return frames.empty() ? std::vector<uint8_t>{} : std::move(frames.front().pixels);
}

}  // namespace zopra::test
