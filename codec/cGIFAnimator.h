// The animation step of the viewer and the converter's preview: plays a
// document frame after frame through cGIFPlayer (as browsers play it) and
// paints each picture on a screen-sized 32-bit bitmap, with a background
// colour where no frame shows. After the last frame it starts over.
#pragma once

#include <cstdint>

#include "cDib.h"
#include "cGIF.h"
#include "cGIFPlayer.h"

namespace zopra {

class cGIFAnimator {
public:
    // Starts over at frame 1 with a picture of the document's screen size;
    // BackColor (an RGB value) is what shows where no frame has drawn.
    // False when the screen size gives no picture.
    bool Reset(const cGIF& Gif, uint32_t BackColor);

    // Draws frame NextFrame() (after the disposal of the frame before it)
    // and returns the frame drawn (0 when the document has no frames).
    // After the last frame the next call draws frame 1 again on an empty
    // canvas. The document must be the one given to Reset, unchanged.
    int16_t Step(const cGIF& Gif);

    // How long a frame with this delay shows on screen, in milliseconds:
    // as browsers show it (cGIFPlayer::ShownTime).
    static int32_t FrameInterval(int32_t Delay) noexcept;

    const cDib& Display() const noexcept { return display_; }
    int16_t NextFrame() const noexcept { return next_; }
    uint32_t BackColor() const noexcept { return back_; }

private:
    void Paint();

    cGIFPlayer player_;
    cDib display_;
    uint32_t back_ = 0;
    int16_t next_ = 1;
};

}  // namespace zopra
