#include "cCanvasView.h"

#include <algorithm>
#include <cmath>

#include "cDIB32.h"

namespace zopra {

namespace {

int32_t Round(double v) noexcept { return RoundHalfEven(v); }

// The canvas length and largest scroll offset along one direction for an
// image of Image pixels zoomed by Zoom in a control of Control pixels.
void FitZoomed(int64_t Image, int32_t Zoom, int32_t Control, int32_t& Canvas, int32_t& MaxScroll) {
    const int64_t zoomed = std::min<int64_t>(Image * Zoom, INT32_MAX);
    if (Control >= zoomed) {
        MaxScroll = 0;
        Canvas = int32_t(zoomed);
    } else {
        MaxScroll = int32_t(zoomed - std::max(Control, 0));
        Canvas = std::max(Control, 0);
    }
}

// The new offset for a new largest offset, at the same relative position
// as before (centred when there was no scrolling before).
int32_t KeepRelative(int32_t MaxScroll, float PrevScroll, float PrevMaxScroll) noexcept {
    if (PrevMaxScroll != 0) return Round(double(float(MaxScroll) * PrevScroll / PrevMaxScroll));
    return Round(double(MaxScroll) / 2.0);
}

}  // namespace

void cCanvasView::WorkMode(int32_t New_WorkMode) noexcept {
    workMode_ = New_WorkMode;
    cursor_ = RestingCursor();
}

bool cCanvasView::Layout(int32_t ControlW, int32_t ControlH, const cDIB32& Image) {
    if (!Image.hDib()) {
        imageW_ = imageH_ = 0;
        canvasX_ = canvasY_ = canvasW_ = canvasH_ = 0;
        scrollX_ = scrollY_ = maxScrollX_ = maxScrollY_ = 0;
        cursor_ = RestingCursor();
        return false;
    }
    imageW_ = Image.Width();
    imageH_ = Image.Height();
    if (fitMode_) {
        // Shrunk to fit, centred; a fitted image never scrolls.
        Image.GetBestFitInfo(std::max(ControlW, 1), std::max(ControlH, 1), canvasX_, canvasY_, canvasW_, canvasH_,
                             false);
        canvasW_ = std::max(canvasW_, 1);
        canvasH_ = std::max(canvasH_, 1);
        scrollX_ = scrollY_ = maxScrollX_ = maxScrollY_ = 0;
    } else {
        FitZoomed(imageW_, zoom_, ControlW, canvasW_, maxScrollX_);
        FitZoomed(imageH_, zoom_, ControlH, canvasH_, maxScrollY_);
        canvasX_ = (ControlW - canvasW_) / 2;
        canvasY_ = (ControlH - canvasH_) / 2;
        scrollX_ = std::clamp(KeepRelative(maxScrollX_, prevScrollX_, prevMaxScrollX_), 0, maxScrollX_);
        scrollY_ = std::clamp(KeepRelative(maxScrollY_, prevScrollY_, prevMaxScrollY_), 0, maxScrollY_);
        prevScrollX_ = float(scrollX_);
        prevScrollY_ = float(scrollY_);
        prevMaxScrollX_ = float(maxScrollX_);
        prevMaxScrollY_ = float(maxScrollY_);
    }
    cursor_ = RestingCursor();
    return true;
}

cCanvasView::Span cCanvasView::MakeSpan(int32_t scroll, int32_t maxScroll, int32_t canvas,
                                        int32_t image) const noexcept {
    if (fitMode_ || maxScroll == 0) return {0, canvas, 0, image};
    // Two extra source pixels cover the partly visible cells at both edges.
    const int32_t cells = canvas / zoom_ + 2;
    return {-(scroll % zoom_), zoom_ * cells, scroll / zoom_, cells};
}

int32_t cCanvasView::ToImage(double pos, int32_t scroll, int32_t canvas, int32_t image) const noexcept {
    double v;
    if (fitMode_) v = canvas > 0 ? pos * double(image) / double(canvas) : 0.0;  // the shrunk image's scale
    else v = (double(scroll) + pos) / double(zoom_);
    return int32_t(std::clamp(std::floor(v), double(INT32_MIN), double(INT32_MAX)));
}

cCanvasView::CursorKind cCanvasView::RestingCursor() const noexcept {
    if (workMode_ != 0) return CursorKind::PickColor;
    if (CanScroll()) return CursorKind::HandOver;
    return CursorKind::Arrow;
}

void cCanvasView::MouseDown(bool LeftAlone, double x, double y) noexcept {
    if (workMode_ == 0 && CanScroll()) cursor_ = CursorKind::HandCatch;
    dragging_ = LeftAlone;
    lastX_ = Round(x);
    lastY_ = Round(y);
}

bool cCanvasView::MouseMove(double x, double y) noexcept {
    if (!dragging_ || workMode_ != 0) return false;
    const int32_t nx = Round(x), ny = Round(y);
    scrollX_ = int32_t(std::clamp<int64_t>(int64_t(lastX_) - nx + scrollX_, 0, maxScrollX_));
    scrollY_ = int32_t(std::clamp<int64_t>(int64_t(lastY_) - ny + scrollY_, 0, maxScrollY_));
    lastX_ = nx;
    lastY_ = ny;
    const bool moved = float(scrollX_) != prevScrollX_ || float(scrollY_) != prevScrollY_;
    prevScrollX_ = float(scrollX_);
    prevScrollY_ = float(scrollY_);
    return moved;
}

void cCanvasView::MouseUp() noexcept {
    if (workMode_ == 0 && CanScroll()) cursor_ = CursorKind::HandOver;
    dragging_ = false;
}

}  // namespace zopra
