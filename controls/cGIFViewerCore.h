// What the animated GIF viewer does, without a window: it holds a document,
// plays it frame by frame through cGIFAnimator onto a screen-sized picture,
// tells how long each frame stays and where the picture goes in an area of
// a given size. The viewer widget adds the timer and the painting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <QRect>

#include "cGIF.h"
#include "cGIFAnimator.h"

namespace zopra {

class cGIFViewerCore {
public:
    // How long a frame with this delay (hundredths of a second) stays, in
    // milliseconds, as browsers show it: 0 and 1 give 100 ms, the rest 10 ms
    // per hundredth.
    static int32_t FrameInterval(uint16_t Delay) noexcept;

    // Where a Width x Height picture goes in an AreaWidth x AreaHeight area:
    // at its own size when it fits, else shrunk keeping its proportions;
    // centred either way.
    static QRect FitRect(int32_t Width, int32_t Height, int32_t AreaWidth, int32_t AreaHeight);

    // Reads the file; succeeds when it has at least one frame. The frame
    // count is 0 after a failed read.
    cStatus LoadFromFile(const std::filesystem::path& Filename);
    // Takes a document read elsewhere (on another thread, say); succeeds
    // when it has at least one frame.
    cStatus Adopt(cGIF&& Gif);
    // Starts again at frame 1 on a plain picture of BackColor (an RGB value).
    // False when nothing is loaded or the picture cannot be made.
    bool Restart(uint32_t BackColor);
    // Draws the current frame and moves on to the next (frame 1 after the
    // last). Returns the frame drawn, 0 when nothing is loaded.
    int16_t Tick();
    // The interval to wait before the next tick: the delay of the frame the
    // last tick drew.
    int32_t NextInterval() const noexcept { return nextInterval_; }
    // Empties the viewer.
    void Destroy();

    bool GIFLoaded() const noexcept { return frames_ > 0; }
    int16_t GIFFrames() const noexcept { return frames_; }
    uint16_t GIFWidth() const noexcept { return gif_.ScreenWidth(); }
    uint16_t GIFHeight() const noexcept { return gif_.ScreenHeight(); }
    // The frame the next tick draws.
    int16_t GIFCurrentFrame() const noexcept { return current_; }
    // The composited picture (32 bits per pixel, blue, green, red, unused);
    // empty before the first Restart.
    const cDib& Picture() const noexcept { return animator_.Display(); }
    const cGIF& Document() const noexcept { return gif_; }

private:
    // The frame count of the document taken; fails when it has none.
    cStatus Shown();
    cGIF gif_;
    cGIFAnimator animator_;
    int16_t frames_ = 0;
    int16_t current_ = 1;
    int32_t nextInterval_ = 100;
    bool ready_ = false;
};

}  // namespace zopra
