// Small helpers shared by the optimization passes: screen rectangles of
// frames, what counts as a disposed frame, and when two frames' delays may
// be joined into one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cGIF.h"

namespace zopra {

// Left, top, right, bottom; right and bottom exclusive. Empty when right <=
// left or bottom <= top.
struct Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
    int32_t Width() const noexcept { return Right - Left; }
    int32_t Height() const noexcept { return Bottom - Top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Intersect(const Rect& a, const Rect& b) noexcept {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

// The smallest rectangle holding both (an empty one adds nothing).
inline Rect Union(const Rect& a, const Rect& b) noexcept {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

// Grows Box to hold the pixel at x, y.
inline void Include(Rect& Box, int32_t x, int32_t y) noexcept { Box = Union(Box, Rect{x, y, x + 1, y + 1}); }

// Palette storage entry Index (blue, green, red, 0) := Color as the player
// holds colours (blue in the low byte).
inline void PutColorAt(uint8_t* Palette, size_t Index, uint32_t Color) noexcept {
    uint8_t* e = Palette + 4 * Index;
    e[0] = uint8_t(Color);
    e[1] = uint8_t(Color >> 8);
    e[2] = uint8_t(Color >> 16);
    e[3] = 0;
}

// The frame's rectangle on the logical screen. Positions are unsigned in the
// file, and every decoder places the frame there, so they are read as such.
inline Rect FrameRect(const cGIF& Gif, int16_t nFrame) {
    const cDib& xor_ = Gif.FrameDIBXOR(nFrame);
    const int32_t left = Gif.FrameLeft(nFrame);
    const int32_t top = Gif.FrameTop(nFrame);
    return {left, top, left + xor_.Width(), top + xor_.Height()};
}

// Browsers do not all size the canvas by the logical screen: one grows it
// to contain frame 1 when frame 1 goes past it, another takes frame 1's own
// size, with frame 1 at 0,0, when frame 1 is wider or taller than the screen
// or the file is GIF87a. Where that happens, frame 1's rectangle decides how
// the file plays and must stay as it is.
inline bool FirstFrameSetsCanvas(const cGIF& Gif) {
    if (Gif.FramesCount() == 0) return false;
    if (Gif.Version() == eGIFVersion::GIF87a) return true;
    const Rect r = FrameRect(Gif, 1);
    return r.Right > Gif.ScreenWidth() || r.Bottom > Gif.ScreenHeight();
}

// Whether some browser draws frame 1 elsewhere than at its position (at
// 0,0, see above): frame 2 then cannot be worked out against frame 1's
// pixels, which lie in another place for that browser.
inline bool FirstFrameMayMove(const cGIF& Gif) {
    return FirstFrameSetsCanvas(Gif) && (Gif.FrameLeft(1) != 0 || Gif.FrameTop(1) != 0);
}

// An 87a document whose frame 1 lies inside the screen without covering
// all of it: its canvas has frame 1's size in one browser, but would have the
// screen's once written as 89a. Such a document must not gain a block that
// only 89a has (a graphic control extension, for transparency).
inline bool VersionSizesCanvas(const cGIF& Gif) {
    if (Gif.FramesCount() == 0 || Gif.Version() != eGIFVersion::GIF87a) return false;
    const Rect r = FrameRect(Gif, 1);
    const Rect screen{0, 0, Gif.ScreenWidth(), Gif.ScreenHeight()};
    return r.Width() <= screen.Width() && r.Height() <= screen.Height() && r != screen;
}

// A disposed frame does not leave its picture for the next one: every
// disposal but 0 (unspecified) and 1 (keep) restores something afterwards
// (values 4 to 7 restore the previous picture, as 3 does).
inline bool IsDisposed(uint8_t DisposalMethod) noexcept { return DisposalMethod > 1; }
inline bool IsDisposed(const cGIF& Gif, int16_t nFrame) { return IsDisposed(Gif.FrameDisposalMethod(nFrame)); }

// Delays are unsigned 16-bit values in the file.
inline uint32_t DelayOf(const cGIF& Gif, int16_t nFrame) { return Gif.FrameDelay(nFrame); }

// Whether frame nFrame (which shows the same picture as the frame before it)
// can be dropped with its delay added to the previous frame's, so that the
// animation keeps its timing: the sum must fit the 16-bit field, and neither
// delay may be below 2, since players show such frames for 10 hundredths
// each and a joined frame would show for less than the two did.
inline bool CanJoinDelays(const cGIF& Gif, int16_t nFrame) {
    const uint32_t previous = DelayOf(Gif, int16_t(nFrame - 1));
    const uint32_t current = DelayOf(Gif, nFrame);
    return previous >= 2 && current >= 2 && previous + current <= 65535;
}

// Adds frame nFrame's delay to the previous frame's and removes nFrame.
// The caller has checked CanJoinDelays.
inline void JoinWithPrevious(cGIF& Gif, int16_t nFrame) {
    const uint32_t sum = DelayOf(Gif, int16_t(nFrame - 1)) + DelayOf(Gif, nFrame);
    Gif.FrameDelay(int16_t(nFrame - 1), uint16_t(sum));
    Gif.FrameRemove(nFrame);
}

// An 8-bit frame bitmap with pixels, or nothing to work on.
inline bool HasPixels(const cDib& Dib) noexcept { return Dib.hDib() && Dib.BPP() == 8; }

}  // namespace zopra
