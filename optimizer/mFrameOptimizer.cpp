#include "mFrameOptimizer.h"

#include <array>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "GIFFormat.h"
#include "mGIFOptimizer.h"

namespace zopra {

namespace {

// A palette's entries as whole 4-byte values, for one compare per pixel.
std::array<uint32_t, 256> Colors(const cGIF& Gif, int16_t nFrame) {
    std::array<uint32_t, 256> out{};
    std::memcpy(out.data(), Gif.lpLocalPalette(nFrame), 1024);
    return out;
}

// The frame's transparent index, or -1 (a value no pixel has).
int TransparentOf(const cGIF& Gif, int16_t nFrame) {
    return Gif.FrameUseTransparentColor(nFrame) ? Gif.FrameTransparentColorIndex(nFrame) : -1;
}

void GiveTransparentIndex(cGIF& Gif, int16_t nFrame, uint8_t Index) {
    Gif.FrameUseTransparentColor(nFrame, true);
    Gif.FrameTransparentColorIndex(nFrame, Index);
    Gif.FrameMask(nFrame, Index);
}

// Gives every frame that may be differenced against its predecessor a
// transparent entry, where its palette has room for one. Frames on the
// global palette share one added entry.
void AddTransparentEntries(cGIF& Gif, const std::vector<Rect>& rect, iProgress& Progress) {
    const int16_t n = Gif.FramesCount();
    int shared = -1;
    for (int k = 2; k <= n; ++k) {
        const auto i = int16_t(k);
        Progress.Value(i);
        Progress.CheckStop();
        if (IsDisposed(Gif, int16_t(i - 1)) || Intersect(rect[size_t(i)], rect[size_t(i - 1)]).Empty() ||
            Gif.FrameUseTransparentColor(i) || (i == 2 && FirstFrameMayMove(Gif)))
            continue;
        if (Gif.LocalPaletteUsed(i)) {
            const int16_t entries = Gif.LocalPaletteEntries(i);
            if (entries >= 256) continue;
            Gif.LocalPaletteEntries(i, int16_t(entries + 1));
            GiveTransparentIndex(Gif, i, uint8_t(entries));
            continue;
        }
        if (shared < 0) {
            const int16_t entries = Gif.GlobalPaletteEntries();
            if (!Gif.GlobalPaletteExists() || entries >= 256) continue;
            shared = entries;
            Gif.GlobalPaletteEntries(int16_t(entries + 1));
            for (int k2 = 1; k2 <= n; ++k2)
                if (!Gif.LocalPaletteUsed(int16_t(k2))) Gif.LocalPaletteEntries(int16_t(k2), Gif.GlobalPaletteEntries());
        }
        GiveTransparentIndex(Gif, i, uint8_t(shared));
    }
}

// Makes every pixel of frame cur inside isect transparent where it shows the
// colour that frame prev's opaque pixel beneath already shows.
void Difference(cGIF& Gif, int16_t prev, int16_t cur, const Rect& rPrev, const Rect& rCur,
                const Rect& isect) {
    const std::array<uint32_t, 256> cPrev = Colors(Gif, prev), cCur = Colors(Gif, cur);
    const int tPrev = TransparentOf(Gif, prev);
    const uint8_t tCur = Gif.FrameTransparentColorIndex(cur);
    const cDib& a = Gif.FrameDIBXOR(prev);
    cDib& b = Gif.FrameDIBXOR(cur);
    for (int32_t y = isect.Top; y < isect.Bottom; ++y) {
        const uint8_t* pa = a.Row(y - rPrev.Top) + (isect.Left - rPrev.Left);
        uint8_t* pb = b.Row(y - rCur.Top) + (isect.Left - rCur.Left);
        for (int32_t x = 0; x < isect.Width(); ++x) {
            const uint8_t p = pa[x];
            if (p != tPrev && cCur[pb[x]] == cPrev[p]) pb[x] = tCur;
        }
    }
}

// The bounding rectangle (screen coordinates) of the pixels of frame cur
// that differ from frame prev's pixels beneath; cur lies inside prev. Two
// pixels differ when their colours differ or when exactly one of them is
// transparent. Empty when nothing differs.
Rect ChangedArea(const cGIF& Gif, int16_t prev, int16_t cur, const Rect& rPrev, const Rect& rCur) {
    const std::array<uint32_t, 256> cPrev = Colors(Gif, prev), cCur = Colors(Gif, cur);
    const int tPrev = TransparentOf(Gif, prev), tCur = TransparentOf(Gif, cur);
    const cDib& a = Gif.FrameDIBXOR(prev);
    const cDib& b = Gif.FrameDIBXOR(cur);
    const int32_t w = rCur.Width();
    auto differs = [&](const uint8_t* pa, const uint8_t* pb, int32_t x) {
        return cCur[pb[x]] != cPrev[pa[x]] || ((pb[x] == tCur) != (pa[x] == tPrev));
    };
    auto rowA = [&](int32_t y) { return a.Row(y - rPrev.Top) + (rCur.Left - rPrev.Left); };
    auto rowB = [&](int32_t y) { return b.Row(y - rCur.Top); };

    int32_t left = w, right = 0, top = -1, bottom = -1;
    for (int32_t y = rCur.Top; y < rCur.Bottom; ++y) {
        const uint8_t* pa = rowA(y);
        const uint8_t* pb = rowB(y);
        int32_t x = 0;
        while (x < w && !differs(pa, pb, x)) ++x;
        if (x == w) continue;
        if (top < 0) top = y;
        bottom = y + 1;
        if (x < left) left = x;
        // From the right only the columns past the box found so far can
        // widen it.
        int32_t r = w - 1;
        while (r > x && r >= right && !differs(pa, pb, r)) --r;
        if (r + 1 > right) right = r + 1;
    }
    if (top < 0) return {};
    return {rCur.Left + left, top, rCur.Left + right, bottom};
}

}  // namespace

cStatus CropFrame(cGIF& Gif, int16_t nFrame, const Rect& r) {
    try {
        cDib& old = Gif.FrameDIBXOR(nFrame);
        if (!HasPixels(old) || r.Empty() || r.Left < 0 || r.Top < 0 || r.Right > old.Width() ||
            r.Bottom > old.Height())
            return eError::OptimizationFailed;
        const int32_t left = Gif.FrameLeft(nFrame) + r.Left;
        const int32_t top = Gif.FrameTop(nFrame) + r.Top;
        if (left > 65535 || top > 65535) return eError::OptimizationFailed;

        // The rectangle lies inside a bitmap that exists: a bitmap of its
        // size that cannot be made is memory that ran out.
        cDib pixels, mask;
        if (!pixels.Create(r.Width(), r.Height(), 8) || !mask.Create(r.Width(), r.Height(), 1))
            return eError::OutOfMemory;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(pixels.Row(y - r.Top), old.Row(y) + r.Left, size_t(r.Width()));
        mask.SetPalette(gif::kMaskColorTable);
        old = std::move(pixels);
        Gif.FrameDIBAND(nFrame) = std::move(mask);
        Gif.FrameLeft(nFrame, uint16_t(left));
        Gif.FrameTop(nFrame, uint16_t(top));
        // Mask bits and the display colour table, so that the frame draws
        // as before.
        Gif.FrameMask(nFrame, Gif.FrameTransparentColorIndex(nFrame));
        return {};
    } catch (const std::exception&) {
        return ErrorFromException(eError::OptimizationFailed);
    }
}

cStatus OptimizeFrames(cGIF& Gif, int16_t Method, iProgress& Progress) {
    try {
        const int16_t n = Gif.FramesCount();
        const bool mbr = Method == MinimumBoundingRectangle;
        Progress.Max(n);
        // Indexed by frame number; element 0 unused.
        std::vector<Rect> rect(size_t(n) + 1);
        std::vector<Rect> opt(size_t(n) + 1);
        std::vector<bool> changed(size_t(n) + 1, false);
        for (int f = 1; f <= n; ++f) rect[size_t(f)] = FrameRect(Gif, int16_t(f));

        if (!mbr && !VersionSizesCanvas(Gif)) AddTransparentEntries(Gif, rect, Progress);

        // Pairs from last to first: frame i + 1 is changed only while its
        // pair is processed, so every comparison sees the earlier frame's
        // pixels as they were.
        // Frame 2 is not worked out against a frame 1 that some browser
        // draws elsewhere.
        const bool firstMayMove = FirstFrameMayMove(Gif);
        for (int k = n - 1; k >= 1; --k) {
            const auto i = int16_t(k);
            Progress.Value(n - i);
            Progress.CheckStop();
            const auto cur = int16_t(i + 1);
            const Rect& rPrev = rect[size_t(i)];
            const Rect& rCur = rect[size_t(cur)];
            const Rect isect = Intersect(rPrev, rCur);
            if (mbr) opt[size_t(cur)] = rCur;
            if (IsDisposed(Gif, i) || isect.Empty() || (i == 1 && firstMayMove)) continue;
            if (!HasPixels(Gif.FrameDIBXOR(i)) || !HasPixels(Gif.FrameDIBXOR(cur))) continue;
            if (!mbr) {
                if (Gif.FrameUseTransparentColor(cur)) Difference(Gif, i, cur, rPrev, rCur, isect);
            } else if (isect == rCur) {
                opt[size_t(cur)] = ChangedArea(Gif, i, cur, rPrev, rCur);
                changed[size_t(cur)] = opt[size_t(cur)] != isect;
            }
        }
        if (!mbr) {
            Progress.Value(0);
            return {};
        }

        // A frame that changes nothing is removed, its delay going to the
        // previous frame, when neither frame restores anything afterwards
        // and the timing survives the join. One that must stay is cut to a
        // single unchanged pixel, unless it restores its area afterwards.
        for (int k = n; k >= 2; --k) {
            const auto b = int16_t(k);
            if (!opt[size_t(b)].Empty()) continue;
            const Rect r = rect[size_t(b)];
            if (!IsDisposed(Gif, b) && !IsDisposed(Gif, int16_t(b - 1)) && CanJoinDelays(Gif, b)) {
                JoinWithPrevious(Gif, b);
                rect.erase(rect.begin() + b);
                opt.erase(opt.begin() + b);
                changed.erase(changed.begin() + b);
            } else if (!IsDisposed(Gif, b) && !r.Empty()) {
                opt[size_t(b)] = {r.Left, r.Top, r.Left + 1, r.Top + 1};
                changed[size_t(b)] = opt[size_t(b)] != r;
            } else {
                changed[size_t(b)] = false;
            }
        }

        // Frame 1 is never cropped here; a frame that clears its area to the
        // background afterwards keeps its full area.
        cStatus status;
        for (int k = 2; k <= Gif.FramesCount(); ++k) {
            const auto f = int16_t(k);
            if (!changed[size_t(f)] || Gif.FrameDisposalMethod(f) == 2) continue;
            const Rect& o = opt[size_t(f)];
            const Rect& r = rect[size_t(f)];
            cStatus cropped = CropFrame(Gif, f, {o.Left - r.Left, o.Top - r.Top, o.Right - r.Left, o.Bottom - r.Top});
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
