// cCanvasView: the geometry behind the true-colour canvas control, free of
// any widget: where the image's canvas sits in the control, how far the
// zoomed image is scrolled, which part of the image a repaint draws, how a
// mouse position maps to an image pixel and how a drag pans the view.
//
// All positions are in control pixels (logical pixels on a high-density
// screen); image positions are in image pixels.
#pragma once

#include <cstdint>

namespace zopra {

class cDIB32;

class cCanvasView {
public:
    enum class CursorKind { Arrow, HandOver, HandCatch, PickColor };

    // The part of the image a repaint draws and where, along one direction:
    // source pixels SrcPos .. SrcPos + SrcLen - 1 stretched onto canvas
    // pixels DstPos .. DstPos + DstLen - 1 (DstPos may be negative).
    struct Span {
        int32_t DstPos = 0, DstLen = 0, SrcPos = 0, SrcLen = 0;
    };

    // Integer zoom factor; values of 0 or less are stored as 1. Takes effect
    // at the next Layout.
    int32_t Zoom() const noexcept { return zoom_; }
    void Zoom(int32_t New_Zoom) noexcept { zoom_ = New_Zoom <= 0 ? 1 : New_Zoom; }
    // In fit mode the image is shrunk (never enlarged) to fit the control and
    // never scrolls. Takes effect at the next Layout.
    bool FitMode() const noexcept { return fitMode_; }
    void FitMode(bool New_FitMode) noexcept { fitMode_ = New_FitMode; }
    // 0: panning with the mouse; any other value: picking (no panning).
    int32_t WorkMode() const noexcept { return workMode_; }
    void WorkMode(int32_t New_WorkMode) noexcept;

    // Recomputes the canvas for a control of ControlW x ControlH pixels
    // showing Image (none when Image is empty), keeping the view at the same
    // relative scroll position. Returns whether there is an image.
    bool Layout(int32_t ControlW, int32_t ControlH, const cDIB32& Image);

    bool HasImage() const noexcept { return imageW_ > 0; }
    // The canvas rectangle within the control (0 x 0 without an image).
    int32_t CanvasX() const noexcept { return canvasX_; }
    int32_t CanvasY() const noexcept { return canvasY_; }
    int32_t CanvasW() const noexcept { return canvasW_; }
    int32_t CanvasH() const noexcept { return canvasH_; }
    int32_t ScrollX() const noexcept { return scrollX_; }
    int32_t ScrollY() const noexcept { return scrollY_; }
    int32_t MaxScrollX() const noexcept { return maxScrollX_; }
    int32_t MaxScrollY() const noexcept { return maxScrollY_; }
    // Whether the zoomed image is larger than the control in some direction.
    bool CanScroll() const noexcept { return !fitMode_ && (maxScrollX_ != 0 || maxScrollY_ != 0); }

    // What a repaint draws, across and down.
    Span SpanX() const noexcept { return MakeSpan(scrollX_, maxScrollX_, canvasW_, imageW_); }
    Span SpanY() const noexcept { return MakeSpan(scrollY_, maxScrollY_, canvasH_, imageH_); }

    // The image pixel under canvas position (x, y). Not clipped: positions
    // off the image give values below 0 or at or beyond its size.
    int32_t ImageX(double x) const noexcept { return ToImage(x, scrollX_, canvasW_, imageW_); }
    int32_t ImageY(double y) const noexcept { return ToImage(y, scrollY_, canvasH_, imageH_); }

    // Mouse handling in canvas coordinates. LeftAlone: the left button is
    // the only one down. MouseMove returns true when the view scrolled.
    void MouseDown(bool LeftAlone, double x, double y) noexcept;
    bool MouseMove(double x, double y) noexcept;
    void MouseUp() noexcept;
    bool Dragging() const noexcept { return dragging_; }

    // The cursor the canvas shows now.
    CursorKind Cursor() const noexcept { return cursor_; }

private:
    Span MakeSpan(int32_t scroll, int32_t maxScroll, int32_t canvas, int32_t image) const noexcept;
    int32_t ToImage(double pos, int32_t scroll, int32_t canvas, int32_t image) const noexcept;
    CursorKind RestingCursor() const noexcept;

    int32_t zoom_ = 1;
    bool fitMode_ = false;
    int32_t workMode_ = 0;
    int32_t imageW_ = 0, imageH_ = 0;
    int32_t canvasX_ = 0, canvasY_ = 0, canvasW_ = 0, canvasH_ = 0;
    int32_t scrollX_ = 0, scrollY_ = 0, maxScrollX_ = 0, maxScrollY_ = 0;
    float prevScrollX_ = 0, prevScrollY_ = 0, prevMaxScrollX_ = 0, prevMaxScrollY_ = 0;
    bool dragging_ = false;
    int32_t lastX_ = 0, lastY_ = 0;
    CursorKind cursor_ = CursorKind::Arrow;
};

}  // namespace zopra
