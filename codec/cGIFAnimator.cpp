#include "cGIFAnimator.h"

#include <algorithm>
#include <cstring>

namespace zopra {

int32_t cGIFAnimator::FrameInterval(int32_t Delay) noexcept {
    if (Delay < 0) return 60000;
    if (Delay == 0) return 100;
    if (Delay <= 4) return 50;
    return int32_t(std::min<int64_t>(int64_t(Delay) * 10, 60000));
}

bool cGIFAnimator::Reset(const cGIF& Gif, uint32_t BackColor) {
    back_ = BackColor;
    next_ = 1;
    // The screen size is unsigned in the file.
    const int32_t w = uint16_t(Gif.ScreenWidth()), h = uint16_t(Gif.ScreenHeight());
    const bool ok = display_.Create(w, h, 32) && base_.Create(w, h, 32);
    if (!ok) {
        display_.Destroy();
        base_.Destroy();
    }
    return ok;
}

int16_t cGIFAnimator::Step(const cGIF& Gif) {
    const int16_t count = Gif.FramesCount();
    if (count == 0) return 0;
    if (next_ < 1 || next_ > count) next_ = 1;
    const int16_t k = next_;
    next_ = k == count ? int16_t(1) : int16_t(k + 1);
    if (!display_.hDib()) return k;

    if (k == 1) {
        base_.Cls(back_);
        display_.Cls(back_);
    } else {
        std::memcpy(display_.lpBits(), base_.lpBits(), size_t(base_.Size()));
    }
    Gif.FrameDraw(display_, k, 0, 0, 1.0f, false);

    switch (Gif.FrameDisposalMethod(k)) {
        case 0:
        case 1:
            std::memcpy(base_.lpBits(), display_.lpBits(), size_t(display_.Size()));
            break;
        case 2: {
            // The frame's rectangle goes back to the background colour.
            const cDib& xr = Gif.FrameDIBXOR(k);
            const int32_t x0 = std::max<int32_t>(0, Gif.FrameLeft(k));
            const int32_t y0 = std::max<int32_t>(0, Gif.FrameTop(k));
            const int32_t x1 = std::min<int32_t>(base_.Width(), Gif.FrameLeft(k) + xr.Width());
            const int32_t y1 = std::min<int32_t>(base_.Height(), Gif.FrameTop(k) + xr.Height());
            const uint32_t bgr = ((back_ & 0xFF) << 16) | (back_ & 0xFF00) | ((back_ >> 16) & 0xFF);
            for (int32_t y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(base_.Row(y));
                std::fill(row + x0, row + std::max(x0, x1), bgr);
            }
            break;
        }
        default:
            // 3 (restore previous) and every other value: the base stays as
            // it was before this frame.
            break;
    }
    return k;
}

}  // namespace zopra
