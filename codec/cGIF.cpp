/*
 * Edits, checks and draws a GIF document held in memory. Numbers of existing frames start at 1 and
 * go through F, which turns them into a position in frames_ or throws. A frame keeps its true
 * colours in Palette, while the colour table of its XOR bitmap is a display copy in which
 * FrameMask blackens the transparent entry. FrameDraw takes colours from that display table and
 * transparency from the AND mask, so FrameMask has to run again after pixels, palette or
 * transparency change and before drawing.
 */
#include "cGIF.h"

#include "GIFFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zopra {

namespace {

// Entries are stored blue, green, red, so the bytes are swapped into RGBColor's order. An 8-bit
// entry number cannot leave a 1024-byte table.
uint32_t PaletteRGB(const uint8_t* palette, uint8_t nEntry) noexcept {
    const uint8_t* e = palette + 4 * size_t(nEntry);
    return RGBColor(e[2], e[1], e[0]);
}


}  // namespace

// Frames are held by pointer, so the returned reference stays with its frame when others are
// inserted, removed or moved.
cGIF::Frame& cGIF::F(int16_t nFrame) {
    if (nFrame < 1 || nFrame > FramesCount())
        throw std::out_of_range("frame " + std::to_string(nFrame) + " is not in the document");
    return *frames_[size_t(nFrame - 1)];
}

// The non-const overload only looks the frame up, so casting const away changes nothing.
const cGIF::Frame& cGIF::F(int16_t nFrame) const { return const_cast<cGIF*>(this)->F(nFrame); }

// Resets every member except maxPixels_, which is a setting for reads rather than document
// content.
void cGIF::Destroy() {
    screen_.fill(0);
    animationLoops_ = 0;
    loopExtension_ = false;
    loopApplication_ = eLoopApplication::Netscape;
    version_ = eGIFVersion::GIF89a;
    extensionsIn87a_ = false;
    colorProfile_.clear();
    globalExists_ = false;
    globalSorted_ = false;
    globalEntries_ = 0;
    globalPalette_.fill(0);
    trailingComments_.clear();
    frames_.clear();
    damage_ = {};
}

float cGIF::ScreenPixelAspectRatio() const noexcept { return (float(screen_[6]) + 15.0f) / 64.0f; }

void cGIF::ScreenPixelAspectRatio(float New_ScreenPixelAspectRatio) {
    const double b = std::nearbyint(double(New_ScreenPixelAspectRatio) * 64.0 - 15.0);
    // Written as a negated range test so that NaN, which fails both comparisons, throws too. A
    // ratio of 1 gives 49, which the getter turns back into 64 / 64.
    if (!(b >= 0.0 && b <= 255.0)) throw std::overflow_error("pixel aspect ratio out of range");
    screen_[6] = uint8_t(b);
}

uint32_t cGIF::GlobalPaletteRGBEntry(uint8_t nEntry) const noexcept {
    return globalExists_ ? PaletteRGB(globalPalette_.data(), nEntry) : 0;
}

uint32_t cGIF::LocalPaletteRGBEntry(int16_t nFrame, uint8_t nEntry) const {
    return PaletteRGB(F(nFrame).Palette.data(), nEntry);
}

namespace {

// Raises an entry count to cover value maxPixel, blackening the new entries.
void RaiseEntries(int16_t& entries, uint8_t* palette, int maxPixel) {
    // The setters store entry counts unchecked, hence the clamp. With 4 entries and maxPixel 6,
    // bytes 16 to 27 are blackened and the count becomes 7; a maxPixel of -1 (no 8-bit bitmap)
    // changes nothing.
    const int old = std::clamp<int>(entries, 0, 256);
    if (maxPixel < old) return;
    std::fill(palette + 4 * old, palette + 4 * (maxPixel + 1), uint8_t(0));
    entries = int16_t(maxPixel + 1);
}

}  // namespace

void cGIF::CopyFileAttributes(const cGIF& Source) {
    ScreenWidth(Source.ScreenWidth());
    ScreenHeight(Source.ScreenHeight());
    ScreenBackgroundColorIndex(Source.ScreenBackgroundColorIndex());
    // Copied as the raw byte, which avoids a round trip through the float ratio. The packed byte,
    // screen_[4], is not taken over.
    screen_[6] = Source.screen_[6];
    loopExtension_ = Source.loopExtension_;
    loopApplication_ = Source.loopApplication_;
    animationLoops_ = Source.animationLoops_;
    version_ = Source.version_;
    extensionsIn87a_ = Source.extensionsIn87a_;
    colorProfile_ = Source.colorProfile_;
    maxPixels_ = Source.maxPixels_;
}

// Local tables are raised at once, but the shared global table has to wait until the highest value
// of all frames using it is known.
void cGIF::CoverPixelValues() {
    int globalMax = -1;
    for (auto& f : frames_) {
        const int m = MaxPixelValue(f->XOR);
        if (f->LocalPaletteUsed)
            RaiseEntries(f->LocalPaletteEntries, f->Palette.data(), m);
        else
            globalMax = std::max(globalMax, m);
    }
    if (globalMax < 0) return;
    if (!globalExists_) {
        globalExists_ = true;
        // Starting from 0 discards any count left over from a table marked as not existing.
        globalEntries_ = 0;
        globalPalette_.fill(0);
    }
    RaiseEntries(globalEntries_, globalPalette_.data(), globalMax);
    for (auto& f : frames_) {
        if (f->LocalPaletteUsed) continue;
        RaiseEntries(f->LocalPaletteEntries, f->Palette.data(), globalEntries_ - 1);
        // Needed even after RaiseEntries, which never lowers a count: the frame's copy must end up
        // with the same count as the global table.
        f->LocalPaletteEntries = globalEntries_;
    }
}

bool cGIF::HasPixelsBeyondColorTables() const {
    for (const auto& f : frames_) {
        const cDib& xr = f->XOR;
        if (xr.BPP() != 8 || xr.Width() <= 0) continue;
        const int entries = f->LocalPaletteUsed ? f->LocalPaletteEntries : (globalExists_ ? globalEntries_ : 0);
        // A table of 256 entries holds every value a byte can have, so the pixel scan is skipped.
        if (entries >= 256) continue;
        std::array<bool, 256> seen{};
        for (int32_t y = 0; y < xr.Height(); ++y) {
            const uint8_t* row = xr.Row(y);
            for (int32_t x = 0; x < xr.Width(); ++x) seen[row[x]] = true;
        }
        // A transparent pixel shows no colour, so its index may lie beyond the table.
        if (f->UseTransparentColor) seen[f->TransparentColorIndex] = false;
        for (int v = std::max(entries, 0); v < 256; ++v)
            if (seen[size_t(v)]) return true;
    }
    return false;
}

void cGIF::FrameInsert(int16_t nFrame, int32_t Width, int32_t Height) {
    const int16_t count = FramesCount();
    if (nFrame < 1) throw std::out_of_range("frame " + std::to_string(nFrame) + " is not in the document");
    // Frame numbers and FramesCount are 16-bit signed, so one more frame could not be numbered.
    if (count == INT16_MAX) throw std::out_of_range("the document holds the most frames it can");
    // A document built frame by frame in memory is an animation of our own
    // making: it gets the loop extension when saved.
    if (count == 0) loopExtension_ = true;

    auto frame = std::make_unique<Frame>();
    if (frame->XOR.Create(Width, Height, 8)) {
        frame->AND.Create(Width, Height, 1);
        frame->AND.SetPalette(gif::kMaskColorTable);
    } else {
        // The frame is still inserted, without bitmaps; FrameMask and FrameDraw test hDib for this
        // case.
        frame->XOR.Destroy();
    }
    const size_t at = nFrame <= count ? size_t(nFrame - 1) : size_t(count);
    frames_.insert(frames_.begin() + std::ptrdiff_t(at), std::move(frame));
    if (FramesCount() == 1) {
        ScreenWidth(uint16_t(Width));
        ScreenHeight(uint16_t(Height));
    }
}

void cGIF::FrameRemove(int16_t nFrame) {
    // Called only for its range check, which must come before the erase.
    F(nFrame);
    frames_.erase(frames_.begin() + (nFrame - 1));
}

void cGIF::FrameMoveUp(int16_t nFrame) {
    if (nFrame < 2) throw std::out_of_range("frame " + std::to_string(nFrame) + " cannot move up");
    F(nFrame);
    // Only the pointers change places, so no pixels are copied.
    std::swap(frames_[size_t(nFrame - 2)], frames_[size_t(nFrame - 1)]);
}

void cGIF::FrameMoveDown(int16_t nFrame) {
    if (nFrame >= FramesCount()) throw std::out_of_range("frame " + std::to_string(nFrame) + " cannot move down");
    // The test above covers the upper end; this call rejects numbers below 1.
    F(nFrame);
    std::swap(frames_[size_t(nFrame - 1)], frames_[size_t(nFrame)]);
}

// Uses the index passed in, not the frame's stored TransparentColorIndex, and leaves that field as
// it is. Without UseTransparentColor the mask becomes all 0 and the display table equals Palette.
void cGIF::FrameMask(int16_t nFrame, uint8_t TransparentColorIndex) {
    Frame& f = F(nFrame);
    std::array<uint8_t, 1024> display = f.Palette;
    const bool transparent = f.UseTransparentColor;
    if (transparent) {
        uint8_t* e = display.data() + 4 * size_t(TransparentColorIndex);
        // Black is what lets FrameDraw's OR pass leave the target unchanged under transparent
        // pixels.
        e[0] = e[1] = e[2] = 0;
    }
    if (f.XOR.hDib() && f.AND.hDib()) {
        const int32_t w = f.XOR.Width();
        for (int32_t y = 0; y < f.XOR.Height(); ++y) {
            const uint8_t* src = f.XOR.Row(y);
            uint8_t* dst = f.AND.Row(y);
            std::fill(dst, dst + f.AND.BytesPerScanLine(), uint8_t(0));
            if (!transparent) continue;
            // Eight pixels to a mask byte, the first in its highest bit: the
            // bytes equal to the index become 0x80 (exactly, without
            // borrows between bytes), and one multiplication gathers their
            // top bits in reverse order.
            constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
            const uint64_t index = uint64_t(TransparentColorIndex) * 0x0101010101010101ull;
            int32_t x = 0;
            for (; x + 8 <= w; x += 8) {
                static_assert(std::endian::native == std::endian::little, "pixel x + k is byte k");
                uint64_t v;
                std::memcpy(&v, src + x, sizeof v);
                v ^= index;
                const uint64_t zero = ~(((v & kLow7) + kLow7) | v | kLow7);
                // A match in pixel 0 yields 0x80, in pixel 1 0x40 and in pixel 7 0x01.
                dst[x >> 3] = uint8_t(((zero >> 7) * 0x8040201008040201ull) >> 56);
            }
            // Handles the last w % 8 pixels; the OR relies on the row having been cleared. Pixel
            // 10 sets bit 0x20 of byte 1.
            for (; x < w; ++x)
                if (src[x] == TransparentColorIndex) dst[x >> 3] |= uint8_t(0x80u >> (x & 7));
        }
    }
    f.XOR.SetPalette(display);
}

void cGIF::FrameDraw(cDib& Target, int16_t nFrame, int16_t Left, int16_t TOp, float ScaleFactor,
                     bool ScreenCrop) const {
    const Frame& f = F(nFrame);
    if (!f.XOR.hDib() || !Target.hDib()) return;
    int32_t w = f.XOR.Width(), h = f.XOR.Height();
    if (ScreenCrop) {
        const int32_t sw = ScreenWidth(), sh = ScreenHeight();
        // Only the right and bottom edges need cutting, as Left and Top are unsigned. On a screen
        // 100 wide, a frame 20 wide at 90 keeps 10 columns; one wholly outside goes negative and
        // is raised to 0.
        if (f.Left + w > sw) w = sw - f.Left;
        if (f.Top + h > sh) h = sh - f.Top;
        w = std::max(w, 0);
        h = std::max(h, 0);
    }
    if (w == 0 || h == 0) return;
    const int32_t x = Left + RoundHalfEven(double(ScaleFactor * float(f.Left)));
    const int32_t y = TOp + RoundHalfEven(double(ScaleFactor * float(f.Top)));
    const int32_t tw = RoundHalfEven(double(float(w) * ScaleFactor));
    const int32_t th = RoundHalfEven(double(float(h) * ScaleFactor));
    if (tw <= 0 || th <= 0) return;
    const bool masked = f.UseTransparentColor && f.AND.hDib();

    if (Target.BPP() != 32) {
        // Mask with AND, then the colours with OR: transparent pixels (white
        // in the mask, black in the display table) leave the target alone.
        if (masked) {
            // The AND has to come first: it blackens the target under opaque pixels so that the OR
            // sets their exact colour.
            f.AND.Stretch(Target, x, y, tw, th, 0, 0, w, h, SRCAND);
            f.XOR.Stretch(Target, x, y, tw, th, 0, 0, w, h, SRCPAINT);
        } else {
            f.XOR.Stretch(Target, x, y, tw, th, 0, 0, w, h, SRCCOPY);
        }
        return;
    }

    // The same effect on a 32-bit target in one pass: each target pixel takes
    // its nearest source pixel's display colour unless the mask marks it.
    std::array<uint32_t, 256> bgr{};
    const auto& table = f.XOR.ColorTable();
    for (size_t i = 0; i < 256; ++i)
        bgr[i] = uint32_t(table[4 * i]) | (uint32_t(table[4 * i + 1]) << 8) | (uint32_t(table[4 * i + 2]) << 16);
    // Clips in coordinates relative to the drawn frame: with x = -5, drawing starts at its column
    // 5.
    const int32_t tx0 = std::max(0, -x), ty0 = std::max(0, -y);
    const int32_t tx1 = int32_t(std::min<int64_t>(tw, int64_t(Target.Width()) - x));
    const int32_t ty1 = int32_t(std::min<int64_t>(th, int64_t(Target.Height()) - y));
    if (tx1 <= tx0 || ty1 <= ty0) return;
    std::vector<int32_t> srcCol(size_t(tx1 - tx0));
    // Computed from the unclipped position, so clipping does not shift the sampling. Scaling 3
    // columns to 6 gives 0, 0, 1, 1, 2, 2. The 64-bit product cannot overflow.
    for (int32_t t = tx0; t < tx1; ++t) srcCol[size_t(t - tx0)] = int32_t(int64_t(t) * w / tw);
    for (int32_t t = ty0; t < ty1; ++t) {
        const int32_t sy = int32_t(int64_t(t) * h / th);
        const uint8_t* src = f.XOR.Row(sy);
        const uint8_t* mask = masked ? f.AND.Row(sy) : nullptr;
        // Offset by x so that dst[c] is target column x + c; starting c at tx0 keeps that column
        // at 0 or above.
        auto* dst = reinterpret_cast<uint32_t*>(Target.Row(y + t)) + x;
        for (int32_t c = tx0; c < tx1; ++c) {
            const int32_t sx = srcCol[size_t(c - tx0)];
            if (mask && (mask[sx >> 3] & (0x80u >> (sx & 7)))) continue;
            dst[c] = bgr[src[sx]];
        }
    }
}

}  // namespace zopra
