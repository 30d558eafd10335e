/*
 * Works out where a picture sits in a client area, how far it is scrolled and which picture pixel
 * a client point falls on. Layout sets the target rectangle and scroll ranges that painting,
 * picking and dragging read, so it must run again after the picture, zoom, fit mode or client size
 * changes. A drag also updates the previous offsets, from which the next Layout derives its own.
 */
#include "cCanvasLayout.h"

#include <algorithm>
#include <cmath>

namespace zopra {

namespace {

// One axis of a zoomed, not fitted layout: the target's length and offset
// and the largest scroll offset.
void AxisLayout(int32_t Picture, int32_t Zoom, int32_t Client, int32_t& Pos, int32_t& Len, float& MaxScroll) {
    const int64_t zoomed = int64_t(Picture) * Zoom;
    if (Client >= zoomed) {
        MaxScroll = 0;
        Len = int32_t(zoomed);
    } else {
        MaxScroll = float(zoomed - Client);
        Len = Client;
    }
    Pos = (Client - Len) / 2;
}

// The new offset on one axis: the same fraction of the new range as the
// previous offset was of the previous range; centred when there was none.
float KeepRelative(float Prev, float PrevMax, float NewMax) {
    // An offset of 50 out of 100 with a new range of 300 gives 15000 / 100 = 150. The division is
    // of integers, so a fraction is dropped.
    if (PrevMax != 0) {
        const int64_t num = RoundHalfEven(double(Prev) * double(NewMax));
        const int64_t den = RoundHalfEven(double(PrevMax));
        return den != 0 ? float(num / den) : 0.0f;
    }
    return float(int64_t(NewMax) / 2);
}

// Rounds down rather than towards zero, so a point just left of or above the picture gives -1 and
// not pixel 0.
int32_t FloorDiv(double a, double b) { return int32_t(std::floor(a / b)); }

}  // namespace

void cCanvasLayout::Layout(const cDib& Picture, int32_t ClientW, int32_t ClientH) {
    ClientW = std::max(ClientW, 0);
    ClientH = std::max(ClientH, 0);
    target_ = Rect{};
    picW_ = Picture.hDib() ? Picture.Width() : 0;
    picH_ = Picture.hDib() ? Picture.Height() : 0;
    maxX_ = maxY_ = 0;
    if (picW_ > 0 && picH_ > 0) {
        if (fitMode_) {
            Picture.GetBestFitInfo(ClientW, ClientH, target_.x, target_.y, target_.w, target_.h, false);
        } else {
            AxisLayout(picW_, zoom_, ClientW, target_.x, target_.w, maxX_);
            AxisLayout(picH_, zoom_, ClientH, target_.y, target_.h, maxY_);
        }
    }
    // These calls need the previous ranges, so they come before those are overwritten below. Fit
    // mode leaves the range at 0, which makes the next scrollable layout start centred.
    scrollX_ = KeepRelative(prevScrollX_, prevMaxX_, maxX_);
    scrollY_ = KeepRelative(prevScrollY_, prevMaxY_, maxY_);
    prevScrollX_ = scrollX_;
    prevScrollY_ = scrollY_;
    prevMaxX_ = maxX_;
    prevMaxY_ = maxY_;
}

void cCanvasLayout::PaintRects(Rect& Source, Rect& Dest) const {
    const auto axis = [this](float scroll, float maxScroll, int32_t pos, int32_t len, int32_t pic, int32_t& srcPos,
                             int32_t& srcLen, int32_t& dstPos, int32_t& dstLen) {
        if (fitMode_ || maxScroll == 0) {
            dstPos = pos;
            dstLen = len;
            srcPos = 0;
            srcLen = pic;
        } else {
            const int32_t s = int32_t(scroll);
            srcPos = s / zoom_;
            // The spare pixels cover the cut-off start and the remainder of the division. At
            // length 102, zoom 4 and offset 11, 27 pixels are drawn 108 wide from pos - 3 and
            // reach 105; one fewer would end at 101, short of the edge.
            srcLen = len / zoom_ + 2;
            dstPos = pos - s % zoom_;
            dstLen = zoom_ * srcLen;
        }
    };
    axis(scrollX_, maxX_, target_.x, target_.w, picW_, Source.x, Source.w, Dest.x, Dest.w);
    axis(scrollY_, maxY_, target_.y, target_.h, picH_, Source.y, Source.h, Dest.y, Dest.h);
}

void cCanvasLayout::Clip(Rect& Source, Rect& Dest, int32_t PictureW, int32_t PictureH) noexcept {
    // Only the far edges can pass the picture; the near ones start inside.
    // The cut keeps the scale of the two rectangles.
    const auto axis = [](int32_t srcPos, int32_t& srcLen, int32_t& dstLen, int32_t pic) {
        const int32_t over = srcPos + srcLen - pic;
        if (over > 0 && srcLen > 0) {
            const int64_t keep = std::max(0, srcLen - over);
            // For 27 source pixels from 80 in a picture of 100, 7 are over, 20 stay and a length
            // of 108 becomes 80.
            dstLen = int32_t(int64_t(dstLen) * keep / srcLen);
            srcLen = int32_t(keep);
        }
    };
    axis(Source.x, Source.w, Dest.w, PictureW);
    axis(Source.y, Source.h, Dest.h, PictureH);
}

int32_t cCanvasLayout::PictureX(double x) const noexcept {
    if (picW_ <= 0) return 0;
    const double rx = RoundHalfEven(x);
    if (fitMode_) return target_.w > 0 ? FloorDiv(rx - target_.x, double(target_.w) / picW_) : 0;
    return FloorDiv(double(scrollX_) + rx - target_.x, zoom_);
}

int32_t cCanvasLayout::PictureY(double y) const noexcept {
    if (picH_ <= 0) return 0;
    const double ry = RoundHalfEven(y);
    if (fitMode_) return target_.h > 0 ? FloorDiv(ry - target_.y, double(target_.h) / picH_) : 0;
    return FloorDiv(double(scrollY_) + ry - target_.y, zoom_);
}

void cCanvasLayout::Press(bool LeftButton, double x, double y) noexcept {
    leftDown_ = LeftButton;
    lastX_ = RoundHalfEven(x);
    lastY_ = RoundHalfEven(y);
}

bool cCanvasLayout::Move(double x, double y) noexcept {
    if (!leftDown_ || workMode_ != 0) return false;
    const float oldX = scrollX_, oldY = scrollY_;
    scrollX_ = std::clamp(float(RoundHalfEven(lastX_ - x + double(scrollX_))), 0.0f, maxX_);
    scrollY_ = std::clamp(float(RoundHalfEven(lastY_ - y + double(scrollY_))), 0.0f, maxY_);
    // The point moves on even when the offset was held at a limit, so turning back moves the
    // picture at once.
    lastX_ = RoundHalfEven(x);
    lastY_ = RoundHalfEven(y);
    // Without this the next Layout would start from the offset before the drag.
    prevScrollX_ = scrollX_;
    prevScrollY_ = scrollY_;
    return scrollX_ != oldX || scrollY_ != oldY;
}

}  // namespace zopra
