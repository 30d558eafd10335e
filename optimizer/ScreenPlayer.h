// Playing a document on a canvas of its logical screen's pixels, as
// browsers do, for the passes that rebuild an animation from the pictures
// it shows.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FrameGeometry.h"
#include "cGIF.h"

namespace zopra {

// A canvas pixel that shows nothing. Colours are held as the palette
// storage's blue, green, red bytes (blue lowest), so no colour has the top
// byte set.
inline constexpr uint32_t kEmpty = 0xFF000000u;

inline uint32_t ColorAt(const uint8_t* Palette, uint8_t Index) {
    const uint8_t* e = Palette + 4 * size_t(Index);
    return uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);
}

// Plays a document on a canvas of the logical screen's pixels, as browsers
// do: transparent pixels leave the canvas as it is, disposal 2 clears the
// frame's rectangle, 3 puts back what lay under it. The caller has checked
// CanRebuildFromCanvases, so every frame lies inside the screen.
class ScreenPlayer {
public:
    explicit ScreenPlayer(const cGIF& Gif)
        : gif_(Gif), w_(uint16_t(Gif.ScreenWidth())), h_(uint16_t(Gif.ScreenHeight())) {
        canvas_.assign(size_t(w_) * size_t(h_), kEmpty);
    }

    // Disposes of the frame drawn last and draws the next one.
    void Step() {
        if (drawn_ > 0) Dispose(drawn_);
        ++drawn_;
        Draw(drawn_);
    }
    const std::vector<uint32_t>& Canvas() const noexcept { return canvas_; }

private:
    void Dispose(int16_t nFrame) {
        const uint8_t d = gif_.FrameDisposalMethod(nFrame);
        const Rect r = FrameRect(gif_, nFrame);
        if (d == 2) {
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                std::fill_n(canvas_.begin() + std::ptrdiff_t(Offset(r.Left, y)), r.Width(), kEmpty);
        } else if (d == 3) {
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                std::memcpy(&canvas_[Offset(r.Left, y)], &saved_[size_t(y - r.Top) * size_t(r.Width())],
                            size_t(r.Width()) * sizeof(uint32_t));
        }
    }

    void Draw(int16_t nFrame) {
        const Rect r = FrameRect(gif_, nFrame);
        if (gif_.FrameDisposalMethod(nFrame) == 3) {
            saved_.resize(size_t(r.Width()) * size_t(r.Height()));
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                std::memcpy(&saved_[size_t(y - r.Top) * size_t(r.Width())], &canvas_[Offset(r.Left, y)],
                            size_t(r.Width()) * sizeof(uint32_t));
        }
        // The palette storage holds the frame's table, entries past it black.
        std::array<uint32_t, 256> color{};
        const uint8_t* pal = gif_.lpLocalPalette(nFrame);
        for (size_t i = 0; i < 256; ++i) color[i] = ColorAt(pal, uint8_t(i));
        const bool transparent = gif_.FrameUseTransparentColor(nFrame);
        const uint8_t t = gif_.FrameTransparentColorIndex(nFrame);
        const cDib& xr = gif_.FrameDIBXOR(nFrame);
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const uint8_t* src = xr.Row(y - r.Top);
            uint32_t* dst = &canvas_[Offset(r.Left, y)];
            for (int32_t x = 0; x < r.Width(); ++x)
                if (!transparent || src[x] != t) dst[x] = color[src[x]];
        }
    }

    size_t Offset(int32_t x, int32_t y) const noexcept { return size_t(y) * size_t(w_) + size_t(x); }

    const cGIF& gif_;
    int32_t w_, h_;
    std::vector<uint32_t> canvas_;
    std::vector<uint32_t> saved_;
    int16_t drawn_ = 0;
};

}  // namespace zopra
