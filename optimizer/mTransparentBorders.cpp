#include "mTransparentBorders.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "FrameGeometry.h"
#include "mFrameOptimizer.h"

namespace zopra {

namespace {

// Bounding rectangle (frame coordinates) of the pixels whose value is not t;
// empty when there is none.
Rect OpaqueArea(const cDib& Dib, uint8_t t) {
    const int32_t w = Dib.Width();
    int32_t left = w, right = 0, top = -1, bottom = -1;
    for (int32_t y = 0; y < Dib.Height(); ++y) {
        const uint8_t* row = Dib.Row(y);
        int32_t x = 0;
        while (x < w && row[x] == t) ++x;
        if (x == w) continue;
        if (top < 0) top = y;
        bottom = y + 1;
        if (x < left) left = x;
        int32_t r = w - 1;
        while (r > x && r >= right && row[r] == t) --r;
        if (r + 1 > right) right = r + 1;
    }
    if (top < 0) return {};
    return {left, top, right, bottom};
}

// Follows, as the frames play, which screen pixels hold something other
// than the background, so that a frame that clears its area afterwards may
// still be cropped where nothing but background lies under the cut margins.
class BackgroundMap {
public:
    explicit BackgroundMap(const cGIF& Gif)
        : w_(Gif.ScreenWidth()), h_(Gif.ScreenHeight()) {
        // Beyond this size the map is not kept, and no such crop is made;
        // nor where frame 1 may be drawn elsewhere than the map would put it.
        if (int64_t(w_) * h_ > (int64_t(1) << 24) || FirstFrameMayMove(Gif)) {
            off_ = true;
            return;
        }
        drawn_.assign(size_t(w_) * size_t(h_), 0);
    }

    // True when every screen pixel of Area outside Keep is background in
    // the picture the next frame is drawn over.
    bool Background(const Rect& Area, const Rect& Keep) const {
        if (off_) return false;
        const Rect a = Intersect(Area, {0, 0, w_, h_});
        for (int32_t y = a.Top; y < a.Bottom; ++y) {
            const uint8_t* row = drawn_.data() + size_t(y) * size_t(w_);
            const bool inKeepRows = y >= Keep.Top && y < Keep.Bottom;
            for (int32_t x = a.Left; x < a.Right; ++x) {
                if (inKeepRows && x >= Keep.Left && x < Keep.Right) {
                    x = Keep.Right - 1;
                    continue;
                }
                if (row[x]) return false;
            }
        }
        return true;
    }

    // Draws frame f and applies its disposal. Values 4 to 7 are taken as
    // keeping the frame, which marks at least every pixel that any reading
    // of them leaves drawn.
    void Play(const cGIF& Gif, int16_t f) {
        if (off_) return;
        const uint8_t disposal = Gif.FrameDisposalMethod(f);
        if (disposal == 3) return;
        const Rect r = FrameRect(Gif, f);
        const Rect a = Intersect(r, {0, 0, w_, h_});
        if (a.Empty()) return;
        if (disposal == 2) {
            for (int32_t y = a.Top; y < a.Bottom; ++y)
                std::fill_n(drawn_.begin() + std::ptrdiff_t(size_t(y) * size_t(w_) + size_t(a.Left)), a.Width(), uint8_t(0));
            return;
        }
        const cDib& dib = Gif.FrameDIBXOR(f);
        const int t = Gif.FrameUseTransparentColor(f) ? Gif.FrameTransparentColorIndex(f) : -1;
        for (int32_t y = a.Top; y < a.Bottom; ++y) {
            const uint8_t* src = dib.Row(y - r.Top) + (a.Left - r.Left);
            uint8_t* dst = drawn_.data() + size_t(y) * size_t(w_) + size_t(a.Left);
            for (int32_t x = 0; x < a.Width(); ++x) dst[x] |= uint8_t(src[x] != t);
        }
    }

private:
    int32_t w_;
    int32_t h_;
    bool off_ = false;
    std::vector<uint8_t> drawn_;
};

}  // namespace

cStatus CropTransparentBorders(cGIF& Gif, iProgress& Progress) {
    try {
        const int16_t n = Gif.FramesCount();
        Progress.Max(n);
        // Indexed by frame number; element 0 unused. full and crop are in
        // the frame's own coordinates.
        std::vector<Rect> full(size_t(n) + 1), crop(size_t(n) + 1);
        std::vector<bool> changed(size_t(n) + 1, false);
        // For frames that clear their area to the background afterwards:
        // whether everything under their margins is background already, so
        // that the smaller cleared area leaves the same picture.
        std::vector<bool> marginsClear(size_t(n) + 1, false), cornerClear(size_t(n) + 1, false);
        BackgroundMap background(Gif);
        for (int k = 1; k <= n; ++k) {
            const auto f = int16_t(k);
            Progress.Value(f);
            Progress.CheckStop();
            const cDib& dib = Gif.FrameDIBXOR(f);
            full[size_t(f)] = {0, 0, dib.Width(), dib.Height()};
            crop[size_t(f)] = full[size_t(f)];
            if (Gif.FrameUseTransparentColor(f) && HasPixels(dib)) {
                crop[size_t(f)] = OpaqueArea(dib, Gif.FrameTransparentColorIndex(f));
                changed[size_t(f)] = crop[size_t(f)] != full[size_t(f)];
            }
            if (changed[size_t(f)] && Gif.FrameDisposalMethod(f) == 2) {
                const Rect r = FrameRect(Gif, f);
                const Rect& c = crop[size_t(f)];
                marginsClear[size_t(f)] =
                    background.Background(r, {r.Left + c.Left, r.Top + c.Top, r.Left + c.Right, r.Top + c.Bottom});
                cornerClear[size_t(f)] = background.Background(r, {r.Left, r.Top, r.Left + 1, r.Top + 1});
            }
            background.Play(Gif, f);
        }

        // A frame that draws nothing is removed, its delay going to the
        // previous frame, when neither frame restores anything afterwards
        // (the picture shown during a disposed frame's successor is not that
        // frame's own) and the timing survives the join. One that must stay
        // is cut to a single transparent pixel, unless it clears an area
        // afterwards that is not all background.
        for (int k = n; k >= 2; --k) {
            const auto d = int16_t(k);
            if (!crop[size_t(d)].Empty()) continue;
            const bool disposed = IsDisposed(Gif, d);
            if (!disposed && !IsDisposed(Gif, int16_t(d - 1)) && CanJoinDelays(Gif, d)) {
                JoinWithPrevious(Gif, d);
                full.erase(full.begin() + d);
                crop.erase(crop.begin() + d);
                changed.erase(changed.begin() + d);
                marginsClear.erase(marginsClear.begin() + d);
                cornerClear.erase(cornerClear.begin() + d);
            } else if (!full[size_t(d)].Empty() && (!disposed || Gif.FrameDisposalMethod(d) != 2 || cornerClear[size_t(d)])) {
                crop[size_t(d)] = {0, 0, 1, 1};
                changed[size_t(d)] = crop[size_t(d)] != full[size_t(d)];
                marginsClear[size_t(d)] = cornerClear[size_t(d)];
            } else {
                changed[size_t(d)] = false;
            }
        }

        // A frame that clears its area to the background afterwards keeps
        // its full area unless only background lies under the cut margins:
        // anything else there would stay on screen.
        // Frame 1 keeps its rectangle where it sizes the canvas.
        cStatus status;
        for (int k = FirstFrameSetsCanvas(Gif) ? 2 : 1; k <= Gif.FramesCount(); ++k) {
            const auto f = int16_t(k);
            if (crop[size_t(f)].Empty() || !changed[size_t(f)]) continue;
            if (Gif.FrameDisposalMethod(f) == 2 && !marginsClear[size_t(f)]) continue;
            cStatus cropped = CropFrame(Gif, f, crop[size_t(f)]);
            if (cropped.Code() == eError::OutOfMemory) {
                Progress.Value(0);
                return cropped;
            }
            if (!cropped && status) status = std::move(cropped);
        }
        Progress.Value(0);
        return status;
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::OptimizationFailed);
    }
}

}  // namespace zopra
