// cConvertPreview: plays a document on a canvas bitmap, frame after frame
// with each frame's disposal (through cGIFAnimator, as browsers play it),
// over a solid background colour. The converter window drives it from its
// timer; all frames show for the one delay the user has chosen, the delay
// a save would write.
#pragma once

#include <cstdint>

#include "cDib.h"
#include "cGIF.h"
#include "cGIFAnimator.h"

namespace zopra {

class cConvertPreview {
public:
    // Makes Canvas a 32-bit bitmap of the document's screen size filled
    // with BackColor (an RGB value) and starts over: the last frame becomes
    // FramesCount. With fewer than 2 frames frame 1 is drawn at once and
    // the result is false; otherwise the current frame is set to the last,
    // so that the first tick shows frame 1, and the result is true (start
    // the timer). False too when the picture cannot be made.
    bool Start(const cGIF& Gif, cDib& Canvas, uint32_t BackColor);

    // Moves on to the next frame (frame 1 after the last frame) and shows
    // it; returns the frame shown.
    int16_t Tick(const cGIF& Gif, cDib& Canvas);

    // Shows frame k (1 to FramesCount) on Canvas as it plays: over what
    // the frames before it left.
    void ShowFrame(const cGIF& Gif, cDib& Canvas, int16_t k);

    int16_t CurrentFrame() const noexcept { return current_; }
    void CurrentFrame(int16_t New_CurrentFrame) noexcept { current_ = New_CurrentFrame; }
    // Frames past the last frame are not played.
    int16_t LastFrame() const noexcept { return last_; }
    void LastFrame(int16_t New_LastFrame) noexcept { last_ = New_LastFrame; }

    void Release() noexcept;

    // The timer interval in milliseconds that shows a frame for Delay
    // hundredths of a second, as browsers show it (100 for 0 and 1).
    static int32_t TimerInterval(int32_t Delay) noexcept;

private:
    // Copies the animator's picture onto Canvas.
    void Show(cDib& Canvas) const;

    cGIFAnimator animator_;
    int16_t current_ = 0;
    int16_t last_ = 0;
};

}  // namespace zopra
