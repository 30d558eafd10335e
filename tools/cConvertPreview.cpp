#include "cConvertPreview.h"

#include "cGIFAnimator.h"

#include <algorithm>
#include <cstring>

namespace zopra {

bool cConvertPreview::Start(const cGIF& Gif, cDib& Canvas, uint32_t BackColor) {
    last_ = Gif.FramesCount();
    current_ = 0;
    const int32_t w = uint16_t(Gif.ScreenWidth()), h = uint16_t(Gif.ScreenHeight());
    if (!Canvas.Create(w, h, 32) || !base_.Create(w, h, 32) || !tile_.SetPatternFromSolidColor(BackColor)) {
        Canvas.Destroy();
        Release();
        return false;
    }
    tile_.Tile(Canvas, 0, 0, w, h, false);
    tile_.Tile(base_, 0, 0, w, h, false);
    if (Gif.FramesCount() < 2) {
        if (Gif.FramesCount() == 1) {
            current_ = 1;
            Gif.FrameDraw(Canvas, 1, 0, 0, 1.0f, false);
        }
        return false;
    }
    current_ = last_;
    return true;
}

int16_t cConvertPreview::Tick(const cGIF& Gif, cDib& Canvas) {
    const int16_t last = std::min(last_, Gif.FramesCount());
    if (last < 1) return 0;
    current_ = current_ >= last || current_ < 1 ? int16_t(1) : int16_t(current_ + 1);
    ShowFrame(Gif, Canvas, current_);
    return current_;
}

void cConvertPreview::ShowFrame(const cGIF& Gif, cDib& Canvas, int16_t k) {
    if (k < 1 || k > Gif.FramesCount() || !Canvas.hDib() || !base_.hDib() || Canvas.Size() != base_.Size()) return;
    if (k == 1) {
        tile_.Tile(base_, 0, 0, base_.Width(), base_.Height(), false);
        tile_.Tile(Canvas, 0, 0, Canvas.Width(), Canvas.Height(), false);
    } else {
        std::memcpy(Canvas.lpBits(), base_.lpBits(), size_t(base_.Size()));
    }
    Gif.FrameDraw(Canvas, k, 0, 0, 1.0f, false);
    switch (Gif.FrameDisposalMethod(k)) {
        case 0:
        case 1:
            std::memcpy(base_.lpBits(), Canvas.lpBits(), size_t(Canvas.Size()));
            break;
        case 2: {
            const cDib& frame = Gif.FrameDIBXOR(k);
            tile_.Tile(base_, Gif.FrameLeft(k), Gif.FrameTop(k), frame.Width(), frame.Height(), false);
            break;
        }
        default:
            // Restore previous (3) and unknown methods: the base stays.
            break;
    }
}

void cConvertPreview::Release() noexcept {
    base_.Destroy();
    tile_.DestroyPattern();
    current_ = 0;
    last_ = 0;
}

int32_t cConvertPreview::TimerInterval(int32_t Delay) noexcept { return cGIFAnimator::FrameInterval(Delay); }

}  // namespace zopra
