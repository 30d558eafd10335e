/*
 * Plays a GIF onto a canvas of 32-bit pixels and tells whether two GIFs play alike. A step
 * disposes of the last frame and then draws the next one; Next builds on such steps and joins
 * frames that change nothing into one picture with a summed duration. Dispose and Draw record the
 * area they wrote in dirty_, so that only this area is compared with and copied to shown_. The
 * comparisons run two players in lockstep, once for each way the canvas size and the disposal
 * values from 4 on may be read, and stop at the first difference.
 */
#include "cGIFPlayer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "GIFMeasure.h"

namespace zopra {

namespace {

// An empty box adds nothing, so a union can be gathered starting from {}: with {5, 5, 8, 8} it
// gives that same box, not one stretched to the origin.
cScreenBox Union(const cScreenBox& a, const cScreenBox& b) noexcept {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

cScreenBox Intersect(const cScreenBox& a, const cScreenBox& b) noexcept {
    cScreenBox r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
    // Boxes that do not meet would leave Left beyond Right or Top beyond Bottom; all zeros instead
    // keeps the row loops from running and the sizes from going negative.
    if (r.Empty()) return {};
    return r;
}

cScreenBox Whole(const cCanvas& c) noexcept { return {0, 0, c.Width, c.Height}; }

}  // namespace

uint64_t cGIFPlayer::ShownTime(uint16_t Delay) noexcept {
    // In hundredths of a second: 0 and 1 show as 10, while 2 stays 2.
    return Delay < 2 ? 10 : Delay;
}

cScreenBox cGIFPlayer::FrameBox(const cGIF& Gif, int16_t nFrame) {
    const cDib& xr = Gif.FrameDIBXOR(nFrame);
    // A frame without pixels covers nothing, whatever its position says.
    if (!xr.hDib()) return {};
    const int32_t x = Gif.FrameLeft(nFrame), y = Gif.FrameTop(nFrame);
    return {x, y, x + xr.Width(), y + xr.Height()};
}

cScreenBox cGIFPlayer::FrameBox(const cGIF& Gif, int16_t nFrame, const cCanvas& Canvas) {
    const cScreenBox r = FrameBox(Gif, nFrame);
    // Only frame 1 is ever moved to the origin; later frames keep the position the file gives
    // them, even on a canvas of frame 1's size.
    if (nFrame != 1 || !Canvas.FirstAtOrigin) return r;
    return {0, 0, r.Width(), r.Height()};
}

cCanvas cCanvas::Of(const cGIF& Gif, eCanvasReading Reading) {
    // Sizes and positions are unsigned 16-bit values in the file.
    cCanvas c{Gif.ScreenWidth(), Gif.ScreenHeight(), false};
    // Without a frame 1 the other readings have nothing to go by and fall back to the screen.
    if (Reading == eCanvasReading::Screen || Gif.FramesCount() == 0) return c;
    const cDib& xr = Gif.FrameDIBXOR(1);
    const int32_t w = xr.hDib() ? xr.Width() : 0, h = xr.hDib() ? xr.Height() : 0;
    if (Reading == eCanvasReading::Grown) {
        // The canvas only grows here: on a screen 100 wide, a frame 1 at left 20 and 90 wide gives
        // 110, while one that fits leaves 100.
        c.Width = std::max(c.Width, Gif.FrameLeft(1) + w);
        c.Height = std::max(c.Height, Gif.FrameTop(1) + h);
        return c;
    }
    // Frame 1's size replaces the screen's as a whole, so one side may shrink: a 120 x 50 frame on
    // a 100 x 100 screen gives 120 x 50. The position plays no part in the test, and the true
    // marks that frame 1 is drawn at the origin.
    if (w > 0 && h > 0 && (w > c.Width || h > c.Height || Gif.Version() == eGIFVersion::GIF87a))
        return {w, h, true};
    return c;
}

void cGIFPlayer::Start(cGIFFrameStream& Stream, eOddDisposal Odd, std::optional<cScreenBox> Box,
                       eCanvasReading Reading) {
    // Frame 1 decides the canvas under some readings.
    Stream.Fetch(1);
    Start(Stream.Document(), Odd, Box, Reading);
    // Must come after the other Start, which clears stream_ for documents already read as a whole.
    stream_ = &Stream;
}

void cGIFPlayer::Start(const cGIF& Gif, eOddDisposal Odd, std::optional<cScreenBox> Box, eCanvasReading Reading) {
    gif_ = &Gif;
    stream_ = nullptr;
    odd_ = Odd;
    canvas_ = cCanvas::Of(Gif, Reading);
    // Box is in canvas coordinates. pixels_ holds just this part, row by row with the box's width
    // as its stride, so positions must go through ClipToBox before they index it.
    box_ = Box ? Intersect(*Box, Whole(canvas_)) : Whole(canvas_);
    const size_t pixels = box_.Empty() ? 0 : size_t(box_.Width()) * size_t(box_.Height());
    pixels_.assign(pixels, kBackground);
    // Filled from the canvas when the first picture is shown.
    shown_.clear();
    // An empty savedBox_ means there is nothing to restore, so whatever saved_ still holds from an
    // earlier document is never read.
    savedBox_ = dirty_ = {};
    next_ = 1;
    disposed_ = false;
    started_ = done_ = false;
    duration_ = 0;
}

void cGIFPlayer::Release() {
    pixels_ = {};
    shown_ = {};
    saved_ = {};
}

// Value 3 restores under every reading. Value 4 does so under Restore and FourRestores, higher
// values only under Restore; otherwise they leave the frame standing. Draw and Dispose both ask
// here, so a frame that will be restored has had its area saved.
bool cGIFPlayer::Restores(int16_t nFrame) const {
    const uint8_t d = gif_->FrameDisposalMethod(nFrame);
    if (d == 3) return true;
    if (d < 4) return false;
    return odd_ == eOddDisposal::Restore || (odd_ == eOddDisposal::FourRestores && d == 4);
}

// Turns canvas coordinates into coordinates inside box_, cutting off what lies outside: with box_
// from 10 to 30, a span from 5 to 15 becomes 0 to 5.
cScreenBox cGIFPlayer::ClipToBox(const cScreenBox& r) const noexcept {
    const cScreenBox c = Intersect(r, box_);
    if (c.Empty()) return {};
    return {c.Left - box_.Left, c.Top - box_.Top, c.Right - box_.Left, c.Bottom - box_.Top};
}

void cGIFPlayer::Touch(const cScreenBox& r) noexcept { dirty_ = Union(dirty_, r); }

void cGIFPlayer::Dispose(int16_t nFrame) {
    const uint8_t d = gif_->FrameDisposalMethod(nFrame);
    const size_t w = size_t(box_.Width());
    // Clears the frame's own rectangle, not the whole canvas, and makes it empty again rather than
    // giving it a colour.
    if (d == 2) {
        const cScreenBox r = ClipToBox(FrameBox(*gif_, nFrame, canvas_));
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::fill_n(pixels_.begin() + std::ptrdiff_t(size_t(y) * w + size_t(r.Left)), r.Width(), kBackground);
        Touch(r);
    } else if (Restores(nFrame)) {
        // Set by Draw for this same frame, so Dispose must follow that Draw before another
        // restoring frame is drawn. The box is already relative to box_ and needs no clipping.
        const cScreenBox& r = savedBox_;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(&pixels_[size_t(y) * w + size_t(r.Left)], &saved_[size_t(y - r.Top) * size_t(r.Width())],
                        size_t(r.Width()) * sizeof(uint32_t));
        Touch(r);
    }
}

void cGIFPlayer::Draw(int16_t nFrame) {
    const cScreenBox frame = FrameBox(*gif_, nFrame, canvas_);
    const cScreenBox r = ClipToBox(frame);
    const size_t w = size_t(box_.Width());
    // The area has to be saved before any pixel is drawn. This also comes before the return for an
    // empty r: savedBox_ must then become empty, or Dispose would put back the area of an earlier
    // frame.
    if (Restores(nFrame)) {
        savedBox_ = r;
        saved_.resize(r.Empty() ? 0 : size_t(r.Width()) * size_t(r.Height()));
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(&saved_[size_t(y - r.Top) * size_t(r.Width())], &pixels_[size_t(y) * w + size_t(r.Left)],
                        size_t(r.Width()) * sizeof(uint32_t));
    }
    if (r.Empty()) return;

    // The frame's palette storage holds its local table or a copy of the
    // global one; entries past the table are black, as decoders show them.
    std::array<uint32_t, 256> color{};
    const uint8_t* pal = gif_->lpLocalPalette(nFrame);
    for (size_t i = 0; i < 256; ++i)
        color[i] = uint32_t(pal[4 * i]) | (uint32_t(pal[4 * i + 1]) << 8) | (uint32_t(pal[4 * i + 2]) << 16);
    const bool transparent = gif_->FrameUseTransparentColor(nFrame);
    const uint8_t tIndex = gif_->FrameTransparentColorIndex(nFrame);

    const cDib& xr = gif_->FrameDIBXOR(nFrame);
    // Offsets of the clipped rectangle inside the frame.
    const int32_t sx = r.Left + box_.Left - frame.Left;
    // r counts from the box, the source from the frame: with the box's top at 10 and the frame's
    // at 4, r.Top is 0 and reading starts at the frame's row 6.
    const int32_t sy = r.Top + box_.Top - frame.Top;
    const size_t n = size_t(r.Width());
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const uint8_t* src = xr.Row(sy + (y - r.Top)) + sx;
        uint32_t* dst = &pixels_[size_t(y) * w + size_t(r.Left)];
        if (transparent) {
            // Pixels of the transparent index are skipped, so what the canvas held there goes on
            // showing.
            for (size_t i = 0; i < n; ++i)
                if (src[i] != tIndex) dst[i] = color[src[i]];
        } else {
            for (size_t i = 0; i < n; ++i) dst[i] = color[src[i]];
        }
    }
    // Marks the whole rectangle, including pixels that kept their colour; CanvasDiffersFromShown
    // later looks at the contents.
    Touch(r);
}

bool cGIFPlayer::DisposeLast() {
    // Fetching next_ leaves the frame before it with its pixels, and Dispose needs them: FrameBox
    // is empty for a frame without any. When there is no next frame this returns before disposing,
    // so the last frame stays on the canvas.
    if (stream_ ? !stream_->Fetch(next_) : next_ > gif_->FramesCount()) return false;
    // disposed_ lets a caller dispose first, look at the canvas between two frames and then go on,
    // without the frame being disposed of twice.
    if (!disposed_ && next_ > 1) Dispose(int16_t(next_ - 1));
    disposed_ = true;
    return true;
}

// Needs a DisposeLast that returned true just before: that call checks that the frame exists and
// clears away the one before it. Resetting disposed_ makes the frame drawn here the next one to be
// disposed of.
void cGIFPlayer::DrawNext() {
    Draw(int16_t(next_));
    ++next_;
    disposed_ = false;
}

bool cGIFPlayer::StepFrame() {
    if (!DisposeLast()) return false;
    DrawNext();
    return true;
}

// Looking at dirty_ alone is enough: SyncShown makes both buffers equal and empties dirty_, and
// Dispose and Draw pass each area they write to Touch. An empty dirty_ gives false.
bool cGIFPlayer::CanvasDiffersFromShown() const noexcept {
    const size_t w = size_t(box_.Width());
    for (int32_t y = dirty_.Top; y < dirty_.Bottom; ++y) {
        const size_t at = size_t(y) * w + size_t(dirty_.Left);
        if (std::memcmp(&pixels_[at], &shown_[at], size_t(dirty_.Width()) * sizeof(uint32_t)) != 0) return true;
    }
    return false;
}

void cGIFPlayer::SyncShown() {
    const size_t w = size_t(box_.Width());
    for (int32_t y = dirty_.Top; y < dirty_.Bottom; ++y) {
        const size_t at = size_t(y) * w + size_t(dirty_.Left);
        std::memcpy(&shown_[at], &pixels_[at], size_t(dirty_.Width()) * sizeof(uint32_t));
    }
    dirty_ = {};
}

// Steps on until the canvas looks different from the picture in shown_, so on return the canvas is
// usually one frame ahead of the picture reported. With delays 5, 0 and 7 and a frame 2 that
// changes nothing, the first call gives duration 5 + 10 = 15, the second 7, and the third returns
// false.
bool cGIFPlayer::Next() {
    if (done_) return false;
    if (!started_) {
        started_ = true;
        if (!StepFrame()) {
            done_ = true;
            return false;
        }
        // Start left shown_ empty. This full copy gives it its size, which SyncShown and
        // CanvasDiffersFromShown rely on when they index it.
        shown_ = pixels_;
        dirty_ = {};
    }
    // The canvas holds the first frame of a new picture.
    SyncShown();
    // next_ already points past the frame last drawn, so next_ - 1 is the one that began this
    // picture.
    duration_ = ShownTime(gif_->FrameDelay(int16_t(next_ - 1)));
    while (StepFrame()) {
        if (CanvasDiffersFromShown()) return true;
        duration_ += ShownTime(gif_->FrameDelay(int16_t(next_ - 1)));
    }
    // The frames have run out, but the picture in shown_ is still to be reported; done_ makes the
    // following call return false.
    done_ = true;
    return true;
}

namespace {

// Which disposal values from 4 on the documents hold: bit 0 for 4, bit 1 for
// 5 to 7.
unsigned OddDisposals(const cGIF& Gif) {
    unsigned found = 0;
    // Frame numbers are int16_t; the wider counter lets the loop end even at 32767 frames, where
    // an int16_t could not get past the limit.
    for (int32_t n = 1; n <= Gif.FramesCount(); ++n) {
        const uint8_t d = Gif.FrameDisposalMethod(int16_t(n));
        if (d == 4) found |= 1;
        if (d > 4) found |= 2;
    }
    return found;
}

std::string LoopText(const cGIF& Gif) {
    if (!Gif.LoopExtension()) return "plays once";
    if (Gif.AnimationLoops() == 0) return "loops forever";
    return "loop count " + std::to_string(Gif.AnimationLoops());
}

bool SameLoop(const cGIF& a, const cGIF& b) {
    if (a.LoopExtension() != b.LoopExtension()) return false;
    // The count matters only where both have the extension; without it a document plays once
    // whatever its count says.
    return !a.LoopExtension() || a.AnimationLoops() == b.AnimationLoops();
}

std::string CanvasName(eCanvasReading Reading) {
    switch (Reading) {
        case eCanvasReading::Screen: return "the screen";
        case eCanvasReading::Grown: return "the screen grown to contain frame 1";
        case eCanvasReading::FirstFrame: return "the canvas of frame 1's size";
    }
    return {};
}

std::string OddName(eOddDisposal Odd) {
    switch (Odd) {
        case eOddDisposal::Keep: return "disposal 4 to 7 read as keep";
        case eOddDisposal::Restore: return "disposal 4 to 7 read as restore previous";
        case eOddDisposal::FourRestores: return "disposal 4 read as restore previous, 5 to 7 as keep";
    }
    return {};
}

std::string SizeText(const cCanvas& c) { return std::to_string(c.Width) + " x " + std::to_string(c.Height); }

// Both players must have been started with the same box, so that one index means the same pixel in
// both, and the pictures must differ, or the range would be empty. Positions are given on the
// canvas: with a box at left 10 and 20 wide, index 45 lies at x = 15 in the box's third row.
std::string DescribePixels(const cGIFPlayer& a, const cGIFPlayer& b) {
    const auto& pa = a.Picture();
    const auto& pb = b.Picture();
    const cScreenBox& box = a.Box();
    size_t count = 0;
    cScreenBox where{};
    for (size_t i = 0; i < pa.size(); ++i) {
        if (pa[i] == pb[i]) continue;
        ++count;
        const int32_t x = box.Left + int32_t(i % size_t(box.Width()));
        const int32_t y = box.Top + int32_t(i / size_t(box.Width()));
        where = Union(where, cScreenBox{x, y, x + 1, y + 1});
    }
    return std::to_string(count) + " pixels differ in x " + std::to_string(where.Left) + ".." +
           std::to_string(where.Right - 1) + ", y " + std::to_string(where.Top) + ".." + std::to_string(where.Bottom - 1);
}

}  // namespace

cPlaybackComparison ComparePlayback(const cGIF& Original, const cGIF& Result, uint64_t MaxPixels) {
    return cPlaybackComparer(MaxPixels).Compare(Original, Result);
}

namespace {

// The canvas readings two documents must play the same under (their frame 1
// read), or the difference in their canvases.
std::optional<cPlaybackComparison> CanvasReadings(const cGIF& Original, const cGIF& Result,
                                                  std::vector<eCanvasReading>& Canvases) {
    using eResult = cPlaybackComparison::eResult;
    // Browsers size the canvas differently when frame 1 goes past the screen
    // or the file is GIF87a: the canvases must agree under every reading,
    // and the pictures under each reading that is not just the screen.
    for (const eCanvasReading reading : {eCanvasReading::Screen, eCanvasReading::Grown, eCanvasReading::FirstFrame}) {
        const cCanvas a = cCanvas::Of(Original, reading), b = cCanvas::Of(Result, reading);
        if (a.Width != b.Width || a.Height != b.Height)
            return cPlaybackComparison{eResult::Different, CanvasName(reading) + " is " + SizeText(a) +
                                                               " in the original, " + SizeText(b) + " in the result"};
        // A reading that gives both documents their plain screen canvas is left out, as it would
        // only repeat the first round. The Screen reading itself always stays, so Canvases is
        // never empty on success.
        if (reading == eCanvasReading::Screen || a != cCanvas::Of(Original, eCanvasReading::Screen) ||
            b != cCanvas::Of(Result, eCanvasReading::Screen))
            Canvases.push_back(reading);
    }
    return std::nullopt;
}

// Lists only readings that can lead to different pictures. With value 4 alone (1) FourRestores
// plays like Restore, and with 5 to 7 alone (2) like Keep; only when both kinds occur (3) is it a
// third case.
std::vector<eOddDisposal> OddReadings(unsigned Odd) {
    std::vector<eOddDisposal> odds{eOddDisposal::Keep};
    if (Odd != 0) odds.push_back(eOddDisposal::Restore);
    if (Odd == 3) odds.push_back(eOddDisposal::FourRestores);
    return odds;
}

// Names the readings only where there was a choice, so for ordinary documents the message gets no
// addition.
std::string How(eCanvasReading Reading, eOddDisposal Odd, size_t OddReadings) {
    std::string how;
    if (Reading != eCanvasReading::Screen) how = CanvasName(Reading);
    if (OddReadings > 1) how += (how.empty() ? "" : ", ") + OddName(Odd);
    return how.empty() ? how : " (" + how + ")";
}

// Plays two started players side by side to their ends: the first
// difference, if any, and how many pictures they showed.
std::optional<cPlaybackComparison> PlaySideBySide(cGIFPlayer& a, cGIFPlayer& b, const std::string& how,
                                                  size_t& Pictures, iProgress* Progress = nullptr) {
    using eResult = cPlaybackComparison::eResult;
    for (Pictures = 0;; ++Pictures) {
        if (Progress) {
            Progress->Value(int32_t(std::min<size_t>(Pictures, size_t(INT32_MAX))));
            Progress->CheckStop();
        }
        // Both players advance before either result is tested; otherwise they would fall out of
        // step.
        const bool moreA = a.Next(), moreB = b.Next();
        if (!moreA && !moreB) break;
        const std::string at = "picture " + std::to_string(Pictures + 1);
        // Frames that change nothing have been merged by Next, so documents with different frame
        // counts can still match picture for picture.
        if (moreA != moreB)
            return cPlaybackComparison{eResult::Different,
                                       at + ": the " + (moreA ? "result" : "original") + " has no more pictures" + how};
        if (a.Picture() != b.Picture())
            return cPlaybackComparison{eResult::Different, at + ": " + DescribePixels(a, b) + how};
        if (a.Duration() != b.Duration())
            return cPlaybackComparison{eResult::Different, at + ": shown for " + std::to_string(b.Duration()) +
                                                               " hundredths instead of " +
                                                               std::to_string(a.Duration()) + how};
    }
    return std::nullopt;
}

std::optional<cPlaybackComparison> CompareEnds(const cGIF& Original, const cGIF& Result, size_t Pictures) {
    using eResult = cPlaybackComparison::eResult;
    // A single picture looks the same however often it repeats, so the loop counts only from two
    // pictures on.
    if (Pictures > 1 && !SameLoop(Original, Result))
        return cPlaybackComparison{eResult::Different,
                                   "the original " + LoopText(Original) + ", the result " + LoopText(Result)};
    // For files read frame by frame this is the first test of the profile, since it is final only
    // once the stream has been read to its end.
    if (Original.ColorProfile() != Result.ColorProfile())
        return cPlaybackComparison{eResult::Different,
                                   "the colour profile differs, which changes the colours colour-managed viewers show"};
    return std::nullopt;
}

cPlaybackComparison TooLarge() {
    return {cPlaybackComparison::eResult::TooLarge, "the pictures are too large to compare"};
}

}  // namespace

cPlaybackComparison cPlaybackComparer::Compare(const cGIF& Original, const cGIF& Result) {
    using eResult = cPlaybackComparison::eResult;
    if (Original.ScreenWidth() != Result.ScreenWidth() || Original.ScreenHeight() != Result.ScreenHeight())
        return {eResult::Different, "the screen size differs"};
    if (Original.ColorProfile() != Result.ColorProfile())
        return {eResult::Different, "the colour profile differs, which changes the colours colour-managed viewers show"};
    std::vector<eCanvasReading> canvases;
    if (auto differs = CanvasReadings(Original, Result, canvases)) return *differs;
    const std::vector<eOddDisposal> odds = OddReadings(OddDisposals(Original) | OddDisposals(Result));

    // Large pictures are not kept for the next pair.
    struct Releaser {
        cPlaybackComparer& c;
        bool large = false;
        ~Releaser() {
            // As a destructor this runs on every return below, also when a difference ends the
            // comparison early.
            if (!large) return;
            c.a_.Release();
            c.b_.Release();
        }
    } releaser{*this};

    for (const eCanvasReading reading : canvases) {
        // Only the part of the canvas some frame of either document covers
        // can ever differ from the background: play just that part.
        const cCanvas canvas = cCanvas::Of(Original, reading);
        cScreenBox box{};
        for (const cGIF* g : {&Original, &Result}) {
            const cCanvas own = cCanvas::Of(*g, reading);
            for (int32_t n = 1; n <= g->FramesCount(); ++n) box = Union(box, cGIFPlayer::FrameBox(*g, int16_t(n), own));
        }
        // Frames may reach past the canvas; what lies there never shows and should not count
        // towards the size limit.
        box = Intersect(box, {0, 0, canvas.Width, canvas.Height});
        const uint64_t pixels = box.Empty() ? 0 : uint64_t(box.Width()) * uint64_t(box.Height());
        if (pixels > maxPixels_) return TooLarge();
        // Stays set once any reading was large. The bound is 4194304 pixels, so a box of 2048 x
        // 2048 is still kept.
        releaser.large = releaser.large || pixels > (uint64_t(1) << 22);

        for (const eOddDisposal oddReading : odds) {
            // The same box for both gives pictures of equal size, which can be compared index by
            // index.
            a_.Start(Original, oddReading, box, reading);
            b_.Start(Result, oddReading, box, reading);
            size_t pictures = 0;
            if (auto differs = PlaySideBySide(a_, b_, How(reading, oddReading, odds.size()), pictures)) return *differs;
            if (auto differs = CompareEnds(Original, Result, pictures)) return *differs;
        }
    }
    return {};
}

cPlaybackComparison ComparePlaybackOfFiles(std::span<const uint8_t> Original, std::span<const uint8_t> Result,
                                           uint64_t MaxPixels, iProgress* Progress) {
    using eResult = cPlaybackComparison::eResult;
    // Where the frames lie, without decoding them.
    const uint64_t readLimit = cGIF().MaxPixels();
    const cGIFMeasure measures[2] = {MeasureGIF(Original, readLimit), MeasureGIF(Result, readLimit)};
    // Only the result is tested here; an original that is no GIF is reported by open below, with
    // the reader's own reason.
    if (!measures[1].IsGIF) return {eResult::Different, "the result cannot be read back: it is no GIF"};

    // A pair of streams at frame 1, which the canvas readings need.
    std::string why;
    // Stops at the first stream that fails and leaves its reason in why. A missing frame 1 is no
    // failure: the canvas is then the screen.
    auto open = [&](cGIFFrameStream& a, cGIFFrameStream& b) {
        cStatus opened = a.Open(Original);
        if (opened) opened = b.Open(Result);
        if (!opened) {
            why = opened.Text();
            return false;
        }
        a.Fetch(1);
        b.Fetch(1);
        return true;
    };
    auto first = std::make_unique<std::pair<cGIFFrameStream, cGIFFrameStream>>();
    if (!open(first->first, first->second)) return {eResult::Different, "cannot read: " + why};
    // A and B refer into *first, which the first round below takes over and destroys at its end.
    // Whatever later rounds need from them must be worked out before the loop.
    const cGIF& A = first->first.Document();
    const cGIF& B = first->second.Document();
    if (A.ScreenWidth() != B.ScreenWidth() || A.ScreenHeight() != B.ScreenHeight())
        return {eResult::Different, "the screen size differs"};
    std::vector<eCanvasReading> canvases;
    if (auto differs = CanvasReadings(A, B, canvases)) return *differs;
    const std::vector<eOddDisposal> odds = OddReadings(measures[0].OddDisposals | measures[1].OddDisposals);
    // The canvases of both under each reading, while frame 1 is at hand.
    std::vector<std::array<cCanvas, 2>> canvasOf;
    for (const eCanvasReading reading : canvases) canvasOf.push_back({cCanvas::Of(A, reading), cCanvas::Of(B, reading)});

    cGIFPlayer a, b;
    bool endsCompared = false;
    for (size_t k = 0; k < canvases.size(); ++k) {
        const eCanvasReading reading = canvases[k];
        const cCanvas canvas = canvasOf[k][0];
        cScreenBox box{};
        for (size_t f = 0; f < 2; ++f) {
            const cGIFMeasure& m = measures[f];
            if (m.HasFirst) {
                // Frame 1 is measured apart from the others because it alone may move: at left 7
                // and 30 wide it covers 7 to 37, or 0 to 30 when drawn at the origin.
                const bool moved = canvasOf[k][f].FirstAtOrigin;
                const auto l = int32_t(moved ? 0 : m.FirstLeft), t = int32_t(moved ? 0 : m.FirstTop);
                box = Union(box, {l, t, l + int32_t(m.FirstWidth), t + int32_t(m.FirstHeight)});
            }
            if (m.HasOthers)
                box = Union(box, {int32_t(m.OthersLeft), int32_t(m.OthersTop), int32_t(m.OthersRight),
                                  int32_t(m.OthersBottom)});
        }
        box = Intersect(box, {0, 0, canvas.Width, canvas.Height});
        const uint64_t pixels = box.Empty() ? 0 : uint64_t(box.Width()) * uint64_t(box.Height());
        // Judged from the measured positions, before the players set up any canvas.
        if (pixels > MaxPixels) return TooLarge();

        for (const eOddDisposal oddReading : odds) {
            // Every reading plays both files from their start.
            auto streams = std::move(first);
            // The first round uses the pair opened above, and moving it leaves first null. Streams
            // only read forward, so each later round finds null and opens both files again.
            if (!streams) {
                streams = std::make_unique<std::pair<cGIFFrameStream, cGIFFrameStream>>();
                if (!open(streams->first, streams->second)) return {eResult::Different, "cannot read: " + why};
            }
            // The players keep pointers into streams, which ends with this round; the next round's
            // Start replaces them before they are used again.
            a.Start(streams->first, oddReading, box, reading);
            b.Start(streams->second, oddReading, box, reading);
            size_t pictures = 0;
            // The limit counts frames while the value counts pictures, so merged frames make it
            // end short of the limit.
            if (Progress) Progress->Max(int32_t(std::min<uint64_t>(measures[0].Frames, uint64_t(INT32_MAX))));
            if (auto differs = PlaySideBySide(a, b, How(reading, oddReading, odds.size()), pictures, Progress))
                return *differs;
            if (endsCompared) continue;
            // Read to their ends: what follows the last frame counts too.
            streams->first.ReadToEnd();
            // Needed before the tests below, as loop, colour profile and damage are final only at
            // the end of a stream.
            streams->second.ReadToEnd();
            const cGIF& result = streams->second.Document();
            // Damage counts against the result alone; a damaged original is compared by the frames
            // that could be read from it.
            if (result.IsDamaged())
                return {eResult::Different, "the result cannot be read back: " + result.DamageReason()};
            if (auto differs = CompareEnds(streams->first.Document(), result, pictures)) return *differs;
            endsCompared = true;
        }
    }
    return {};
}

}  // namespace zopra
