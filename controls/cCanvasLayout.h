// cCanvasLayout: where a canvas shows its picture, and which picture pixel
// lies under a point of the canvas.
//
// The picture is either fitted (shrunk proportionally when larger than the
// client area, centred) or shown at an integer zoom; a zoomed picture larger
// than the client area scrolls, and dragging with the left button moves it
// (only in scroll mode). All sizes are client-area pixels; scroll offsets
// are in zoomed pixels. No window is involved, so tests drive it directly.
#pragma once

#include <cstdint>

#include "cDib.h"

namespace zopra {

class cCanvasLayout {
public:
    struct Rect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t w = 0;
        int32_t h = 0;
    };

    // At least 1: a value of 0 or less is stored as 1. Takes effect at the
    // next Layout.
    int32_t Zoom() const noexcept { return zoom_; }
    void Zoom(int32_t New_Zoom) noexcept { zoom_ = New_Zoom <= 0 ? 1 : New_Zoom; }
    bool FitMode() const noexcept { return fitMode_; }
    void FitMode(bool New_FitMode) noexcept { fitMode_ = New_FitMode; }
    // 0 scroll mode (a left-button drag scrolls), anything else a tool mode.
    int32_t WorkMode() const noexcept { return workMode_; }
    void WorkMode(int32_t New_WorkMode) noexcept { workMode_ = New_WorkMode; }

    // Lays Picture (empty: nothing shown) out in a ClientW x ClientH area.
    // Scroll offsets keep their relative position; a picture that could not
    // scroll before starts centred.
    void Layout(const cDib& Picture, int32_t ClientW, int32_t ClientH);

    const Rect& Target() const noexcept { return target_; }
    float ScrollX() const noexcept { return scrollX_; }
    float ScrollY() const noexcept { return scrollY_; }
    float MaxScrollX() const noexcept { return maxX_; }
    float MaxScrollY() const noexcept { return maxY_; }
    // True when a zoomed picture can scroll on either axis (the cursor then
    // shows a four-way arrow in scroll mode).
    bool CanScroll() const noexcept { return !fitMode_ && (maxX_ > 0 || maxY_ > 0); }

    // The part of the picture to draw (Source, picture pixels) and where
    // (Dest, client pixels). When scrolling, two spare source pixels cover
    // the partly visible pixels at the edges, so Source may reach past the
    // picture; Clip trims both rectangles to the picture.
    void PaintRects(Rect& Source, Rect& Dest) const;
    static void Clip(Rect& Source, Rect& Dest, int32_t PictureW, int32_t PictureH) noexcept;

    // The picture pixel under the client point (0 without a picture).
    int32_t PictureX(double x) const noexcept;
    int32_t PictureY(double y) const noexcept;

    // Mouse input. Press remembers the point and whether the left button
    // went down; Move drags the picture when that button is down in scroll
    // mode and returns true when an offset changed; Release ends the drag.
    void Press(bool LeftButton, double x, double y) noexcept;
    bool Move(double x, double y) noexcept;
    void Release() noexcept { leftDown_ = false; }

private:
    int32_t zoom_ = 1;
    bool fitMode_ = false;
    int32_t workMode_ = 0;
    int32_t picW_ = 0;
    int32_t picH_ = 0;
    Rect target_;
    float scrollX_ = 0, scrollY_ = 0;
    float maxX_ = 0, maxY_ = 0;
    float prevScrollX_ = 0, prevScrollY_ = 0;
    float prevMaxX_ = 0, prevMaxY_ = 0;
    bool leftDown_ = false;
    int32_t lastX_ = 0, lastY_ = 0;
};

}  // namespace zopra
