// The animation step: composites a document's frames one after another on a
// screen-sized 32-bit picture, applying each frame's disposal method. The
// viewer, the video converter's preview and the optimizer's check of its
// results all play documents through it.
#pragma once

#include <cstdint>

#include "cDib.h"
#include "cGIF.h"

namespace zopra {

class cGIFAnimator {
public:
    // Starts over at frame 1 with pictures of the document's screen size;
    // BackColor (an RGB value) is what shows where no frame has drawn.
    // False when the screen size gives no picture.
    bool Reset(const cGIF& Gif, uint32_t BackColor);

    // Draws frame NextFrame() onto the display picture, applies its disposal
    // to the base picture and returns the frame drawn (0 when the document
    // has no frames). After the last frame the next call draws frame 1 again
    // from a plain background.
    int16_t Step(const cGIF& Gif);

    // How long a frame with this delay shows on screen, in milliseconds:
    // 0 gives 100, 1 to 4 give 50, others the delay in hundredths of a
    // second, at most 60000 (as is a negative delay).
    static int32_t FrameInterval(int32_t Delay) noexcept;

    const cDib& Display() const noexcept { return display_; }
    int16_t NextFrame() const noexcept { return next_; }
    uint32_t BackColor() const noexcept { return back_; }

private:
    cDib display_;
    cDib base_;
    uint32_t back_ = 0;
    int16_t next_ = 1;
};

}  // namespace zopra
