/*
 * Plays a GIF document without a window. LoadFromFile or Adopt takes the document, Restart
 * prepares the picture, and then each Tick draws a frame and sets the interval to wait before the
 * next. Both ways of taking a document clear the old one first, and Tick draws nothing until
 * Restart has succeeded.
 */
#include "cGIFViewerCore.h"

#include <algorithm>
#include <new>

namespace zopra {

int32_t cGIFViewerCore::FrameInterval(uint16_t Delay) noexcept { return cGIFAnimator::FrameInterval(Delay); }

QRect cGIFViewerCore::FitRect(int32_t Width, int32_t Height, int32_t AreaWidth, int32_t AreaHeight) {
    if (Width <= 0 || Height <= 0 || AreaWidth <= 0 || AreaHeight <= 0) return {};
    int64_t w = Width, h = Height;
    // Cross products compare the ratios without division: 400 x 300 in 200 x 200 gives 80000 >
    // 60000, so the width becomes 200 and the height 60200 / 400 = 150.
    if (w > AreaWidth || h > AreaHeight) {
        // Shrink by the smaller of the two ratios, rounding to whole pixels.
        if (int64_t(Width) * AreaHeight > int64_t(Height) * AreaWidth) {
            w = AreaWidth;
            h = std::max<int64_t>(1, (int64_t(Height) * AreaWidth + Width / 2) / Width);
        } else {
            h = AreaHeight;
            w = std::max<int64_t>(1, (int64_t(Width) * AreaHeight + Height / 2) / Height);
        }
    }
    return QRect(int((AreaWidth - w) / 2), int((AreaHeight - h) / 2), int(w), int(h));
}

cStatus cGIFViewerCore::LoadFromFile(const std::filesystem::path& Filename) {
    Destroy();
    try {
        if (cStatus read = gif_.LoadFromFile(Filename); !read) return read;
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left is not shown.
        Destroy();
        return eError::OutOfMemory;
    }
    return Shown();
}

cStatus cGIFViewerCore::Adopt(cGIF&& Gif) {
    Destroy();
    gif_ = std::move(Gif);
    return Shown();
}

cStatus cGIFViewerCore::Shown() {
    frames_ = std::max<int16_t>(0, gif_.FramesCount());
    if (frames_ == 0) return {eError::NotGIF, "the file holds no pictures"};
    return {};
}

bool cGIFViewerCore::Restart(uint32_t BackColor) {
    current_ = 1;
    ready_ = frames_ > 0 && animator_.Reset(gif_, BackColor);
    return ready_;
}

int16_t cGIFViewerCore::Tick() {
    if (frames_ == 0 || !ready_) return 0;
    const int16_t k = current_;
    // Taken for the frame about to be drawn, before current_ moves on to the following one.
    nextInterval_ = FrameInterval(gif_.FrameDelay(k));
    const int16_t drawn = animator_.Step(gif_);
    current_ = animator_.NextFrame();
    return drawn;
}

void cGIFViewerCore::Destroy() {
    frames_ = 0;
    current_ = 1;
    ready_ = false;
    gif_.Destroy();
    // After the swap the old animator is destroyed with this local when the function returns.
    cGIFAnimator empty;
    std::swap(animator_, empty);
}

}  // namespace zopra
