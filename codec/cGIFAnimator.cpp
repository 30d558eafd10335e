/*
 * Plays a document one frame per call and paints the player's canvas on a screen-sized 32-bit
 * bitmap. Reset must run first: it makes the bitmap, starts the player and paints the still empty
 * canvas. Step then keeps next_ and the player's own position in line, restarting the player when
 * they disagree, and Paint copies the result.
 */
#include "cGIFAnimator.h"

#include <algorithm>
#include <cstring>

namespace zopra {

int32_t cGIFAnimator::FrameInterval(int32_t Delay) noexcept {
    // Hundredths times ten give milliseconds: delays 0 and 1 become 100, delay 5 becomes 50.
    return int32_t(cGIFPlayer::ShownTime(uint16_t(Delay)) * 10);
}

bool cGIFAnimator::Reset(const cGIF& Gif, uint32_t BackColor) {
    back_ = BackColor;
    next_ = 1;
    // The screen size is unsigned in the file.
    const int32_t w = Gif.ScreenWidth(), h = Gif.ScreenHeight();
    if (!display_.Create(w, h, 32)) {
        display_.Destroy();
        player_.Release();
        return false;
    }
    player_.Start(Gif, eOddDisposal::FourRestores);
    Paint();
    return true;
}

int16_t cGIFAnimator::Step(const cGIF& Gif) {
    const int16_t count = Gif.FramesCount();
    if (count == 0) return 0;
    if (!display_.hDib()) {
        const int16_t k = next_ < 1 || next_ > count ? int16_t(1) : next_;
        next_ = k == count ? int16_t(1) : int16_t(k + 1);
        return k;
    }
    // After the last frame next_ is 1 while the player stands at count + 1; this mismatch restarts
    // it on an empty canvas.
    if (next_ < 1 || next_ > count || player_.NextFrame() != next_) {
        player_.Start(Gif, eOddDisposal::FourRestores);
        next_ = 1;
    }
    const int16_t k = next_;
    player_.StepFrame();
    Paint();
    next_ = k == count ? int16_t(1) : int16_t(k + 1);
    return k;
}

void cGIFAnimator::Paint() {
    // The player's colours are the bitmap's (blue in the low byte); the
    // background colour is an RGB value.
    const uint32_t back = ((back_ & 0xFF) << 16) | (back_ & 0xFF00) | ((back_ >> 16) & 0xFF);
    const std::vector<uint32_t>& canvas = player_.Canvas();
    const int32_t w = display_.Width(), h = display_.Height();
    const bool whole = canvas.size() == size_t(w) * size_t(h);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(display_.Row(y));
        if (!whole) {
            std::fill_n(row, w, back);
            continue;
        }
        const uint32_t* src = canvas.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) row[x] = src[x] == cGIFPlayer::kBackground ? back : src[x];
    }
}

}  // namespace zopra
