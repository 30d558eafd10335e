/*
 * Plays a document forward by letting the animator compose each picture and copying the result
 * byte for byte onto the caller's canvas. Start comes first, because ShowFrame does nothing unless
 * both bitmaps exist and are of equal size.
 */
#include "cConvertPreview.h"

#include <algorithm>
#include <cstring>

namespace zopra {

bool cConvertPreview::Start(const cGIF& Gif, cDib& Canvas, uint32_t BackColor) {
    last_ = Gif.FramesCount();
    current_ = 0;
    const int32_t w = Gif.ScreenWidth(), h = Gif.ScreenHeight();
    if (!animator_.Reset(Gif, BackColor) || !Canvas.Create(w, h, 32)) {
        Canvas.Destroy();
        Release();
        return false;
    }
    Show(Canvas);
    if (Gif.FramesCount() < 2) {
        if (Gif.FramesCount() == 1) {
            current_ = 1;
            animator_.Step(Gif);
            Show(Canvas);
        }
        return false;
    }
    current_ = last_;
    return true;
}

int16_t cConvertPreview::Tick(const cGIF& Gif, cDib& Canvas) {
    const int16_t last = std::min(last_, Gif.FramesCount());
    if (last < 1) return 0;
    // With last at 5, a current_ of 2 goes on to 3 and 5 wraps to 1; a current_ beyond a lowered
    // last frame wraps as well.
    current_ = current_ >= last || current_ < 1 ? int16_t(1) : int16_t(current_ + 1);
    ShowFrame(Gif, Canvas, current_);
    return current_;
}

void cConvertPreview::ShowFrame(const cGIF& Gif, cDib& Canvas, int16_t k) {
    const cDib& shown = animator_.Display();
    if (k < 1 || k > Gif.FramesCount() || !Canvas.hDib() || !shown.hDib() || Canvas.Size() != shown.Size()) return;
    // Another frame than the one that comes next: played from frame 1.
    if (k != animator_.NextFrame()) {
        // Each frame is drawn over what the ones before it left, so a jump costs a replay: for k =
        // 4, frames 1 to 3 are stepped first.
        animator_.Reset(Gif, animator_.BackColor());
        for (int16_t j = 1; j < k; ++j) animator_.Step(Gif);
    }
    animator_.Step(Gif);
    Show(Canvas);
}

void cConvertPreview::Show(cDib& Canvas) const {
    const cDib& shown = animator_.Display();
    if (Canvas.hDib() && shown.hDib() && Canvas.Size() == shown.Size())
        std::memcpy(Canvas.lpBits(), shown.lpBits(), size_t(shown.Size()));
}

void cConvertPreview::Release() noexcept {
    animator_ = {};
    current_ = 0;
    last_ = 0;
}

int32_t cConvertPreview::TimerInterval(int32_t Delay) noexcept { return cGIFAnimator::FrameInterval(Delay); }

}  // namespace zopra
