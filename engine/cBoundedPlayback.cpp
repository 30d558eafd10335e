/*
 * Plays two GIFs side by side and accepts the result only if every pixel stays within a colour
 * distance of the original at each moment and the timing and looping match. Cheap checks come
 * first: readable files, disposal values, screen size, canvas and colour profile, then the area to
 * compare. Two players then advance along one shared time line, and the pictures are compared
 * pixel by pixel whenever one changes. Facts that are only certain at the end of the data are
 * checked last, after both streams have been read out.
 */
#include "cBoundedPlayback.h"

#include <algorithm>
#include <string>

#include "GIFMeasure.h"
#include "mLossyRebuild.h"

namespace zopra {

namespace {

using eResult = cPlaybackComparison::eResult;

// Whether some browser plays Gif on another canvas than the logical screen.
bool CanvasVaries(const cGIF& Gif) {
    const cCanvas screen = cCanvas::Of(Gif, eCanvasReading::Screen);
    return cCanvas::Of(Gif, eCanvasReading::Grown) != screen || cCanvas::Of(Gif, eCanvasReading::FirstFrame) != screen;
}

// A missing extension is not the same as any count: a file without one differs even from a file
// that has one with count 1. The counts are looked at only when both files have it.
bool SameLoop(const cGIF& a, const cGIF& b) {
    if (a.LoopExtension() != b.LoopExtension()) return false;
    return !a.LoopExtension() || a.AnimationLoops() == b.AnimationLoops();
}

std::string LoopText(const cGIF& Gif) {
    if (!Gif.LoopExtension()) return "plays once";
    if (Gif.AnimationLoops() == 0) return "loops forever";
    return "loop count " + std::to_string(Gif.AnimationLoops());
}

// Compares the pictures two players show; the first failure's text, empty
// when every pixel is within the bound.
std::string Within(const cGIFPlayer& a, const cGIFPlayer& b, uint32_t Bound2, uint32_t& Largest2) {
    // Both pictures must cover the same box, since one index addresses both and only the size of
    // the first limits the loop.
    const auto& pa = a.Picture();
    const auto& pb = b.Picture();
    const cScreenBox& box = a.Box();
    uint64_t count = 0;
    uint32_t worst = 0;
    bool emptied = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
        const uint32_t x = pa[i], y = pb[i];
        if (x == y) continue;
        uint32_t d2 = 0;
        bool bad = false;
        // The pixels are already known to differ, so a background bit in either fails whatever the
        // bound. No distance exists then, and Largest2 stays as it was.
        if (((x | y) & cGIFPlayer::kBackground) != 0) {
            bad = emptied = true;
        } else {
            d2 = ColourDistance2(x, y);
            Largest2 = std::max(Largest2, d2);
            bad = d2 > Bound2;
        }
        if (!bad) continue;
        worst = std::max(worst, d2);
        // Turns the index back into screen coordinates: in a box 4 wide with left 10 and top 5,
        // index 6 is x 12, y 6.
        const int32_t px = box.Left + int32_t(i % size_t(box.Width()));
        const int32_t py = box.Top + int32_t(i / size_t(box.Width()));
        // The first bad pixel sets the range, as starting from 0 would stretch it to the screen's
        // corner.
        if (count++ == 0) {
            left = right = px;
            top = bottom = py;
        }
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    if (count == 0) return {};
    std::string text = std::to_string(count) + " pixels move farther than the bound";
    if (emptied) text += " or show nothing where the other shows a colour";
    else text += " (squared distance up to " + std::to_string(worst) + ")";
    return text + " in x " + std::to_string(left) + ".." + std::to_string(right) + ", y " + std::to_string(top) +
           ".." + std::to_string(bottom);
}

}  // namespace

cPlaybackComparison ComparePlaybackOfFilesWithin(std::span<const uint8_t> Original, std::span<const uint8_t> Result,
                                                 uint32_t Bound, uint64_t MaxPixels, uint32_t* Largest2) {
    uint32_t largest = 0;
    if (Largest2) *Largest2 = 0;
    // Distances are compared squared, which needs no root: a bound of 10 admits squared distances
    // up to 100.
    const uint32_t bound2 = Bound * Bound;
    const uint64_t readLimit = cGIF().MaxPixels();
    const cGIFMeasure measures[2] = {MeasureGIF(Original, readLimit), MeasureGIF(Result, readLimit)};
    if (!measures[1].IsGIF) return {eResult::Different, "the result cannot be read back: it is no GIF"};
    // With these values ruled out, the odd-disposal choice given to the players below cannot
    // matter.
    if (measures[0].OddDisposals != 0 || measures[1].OddDisposals != 0)
        return {eResult::Different, "disposal values above 3 play differently across browsers"};
    cGIFFrameStream a, b;
    cStatus opened = a.Open(Original);
    if (opened) opened = b.Open(Result);
    if (!opened) return {eResult::Different, "cannot read: " + opened.Text()};
    a.Fetch(1);
    b.Fetch(1);
    const cGIF& A = a.Document();
    const cGIF& B = b.Document();
    if (A.ScreenWidth() != B.ScreenWidth() || A.ScreenHeight() != B.ScreenHeight())
        return {eResult::Different, "the screen size differs"};
    if (CanvasVaries(A) || CanvasVaries(B))
        return {eResult::Different, "some browsers play it on another canvas than the screen"};
    if (A.ColorProfile() != B.ColorProfile())
        return {eResult::Different, "the colour profile differs, which changes the colours colour-managed viewers show"};

    // Only the part of the screen some frame covers can show anything.
    const cCanvas canvas = cCanvas::Of(A, eCanvasReading::Screen);
    // Starts inside out, so that without frames the box stays empty. The union of both files is
    // taken, so a pixel that only one of them covers is compared too: x 10 to 30 and 20 to 50 give
    // 10 to 50.
    int64_t left = canvas.Width, top = canvas.Height, right = 0, bottom = 0;
    for (const cGIFMeasure& m : measures) {
        if (m.HasFirst) {
            left = std::min(left, m.FirstLeft);
            top = std::min(top, m.FirstTop);
            right = std::max(right, m.FirstLeft + m.FirstWidth);
            bottom = std::max(bottom, m.FirstTop + m.FirstHeight);
        }
        if (m.HasOthers) {
            left = std::min(left, m.OthersLeft);
            top = std::min(top, m.OthersTop);
            right = std::max(right, m.OthersRight);
            bottom = std::max(bottom, m.OthersBottom);
        }
    }
    // Frames may reach past the screen: one at 90 with width 20 on a screen 100 wide ends at 100,
    // not 110.
    right = std::min<int64_t>(right, canvas.Width);
    bottom = std::min<int64_t>(bottom, canvas.Height);
    cScreenBox box{};
    if (right > left && bottom > top) box = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    const uint64_t pixels = box.Empty() ? 0 : uint64_t(box.Width()) * uint64_t(box.Height());
    if (pixels > MaxPixels) return {eResult::TooLarge, "the pictures are too large to compare"};

    cGIFPlayer pa, pb;
    pa.Start(a, eOddDisposal::Keep, box, eCanvasReading::Screen);
    pb.Start(b, eOddDisposal::Keep, box, eCanvasReading::Screen);
    // Both time lines, picture by picture: what is left of the current
    // picture of each, in hundredths of a second.
    bool moreA = pa.Next(), moreB = pb.Next();
    uint64_t leftA = moreA ? pa.Duration() : 0, leftB = moreB ? pb.Duration() : 0;
    uint64_t time = 0;
    uint64_t picturesA = moreA ? 1 : 0, picturesB = moreB ? 1 : 0;
    bool compare = true;
    while (moreA && moreB) {
        if (compare) {
            const std::string failed = Within(pa, pb, bound2, largest);
            // Stored before the failure return, so the caller also learns the distance that broke
            // the bound.
            if (Largest2) *Largest2 = largest;
            if (!failed.empty())
                return {eResult::Different, "at " + std::to_string(time) + " hundredths (picture " +
                                                std::to_string(picturesA) + " of the original): " + failed};
            compare = false;
        }
        // Steps to the nearer picture change. Original pictures of 10 and 10 against one of 20
        // give two steps of 10, and the single picture is compared with both.
        const uint64_t step = std::min(leftA, leftB);
        time += step;
        leftA -= step;
        leftB -= step;
        // The next picture is fetched only once the current one is used up. At the end of the file
        // the remainder stays 0 and the loop stops.
        if (leftA == 0 && (moreA = pa.Next())) {
            leftA = pa.Duration();
            ++picturesA;
            compare = true;
        }
        if (leftB == 0 && (moreB = pb.Next())) {
            leftB = pb.Duration();
            ++picturesB;
            compare = true;
        }
    }
    // The loop stops as soon as either file ends, so the one still playing is the longer: 30
    // hundredths against a result of 20 is reported as the result ending after 20.
    if (moreA != moreB)
        return {eResult::Different, "the " + std::string(moreA ? "result" : "original") + " ends after " +
                                        std::to_string(time) + " hundredths, the other plays on"};
    // Damage, loop extension and colour profile can still turn up behind the last picture played,
    // so the checks below need the whole of both files.
    a.ReadToEnd();
    b.ReadToEnd();
    if (b.Document().IsDamaged())
        return {eResult::Different, "the result cannot be read back: " + b.Document().DamageReason()};
    // A single picture looks the same however often it repeats, so the loop counts matter only
    // when either file showed more than one.
    if ((picturesA > 1 || picturesB > 1) && !SameLoop(a.Document(), b.Document()))
        return {eResult::Different,
                "the original " + LoopText(a.Document()) + ", the result " + LoopText(b.Document())};
    if (a.Document().ColorProfile() != b.Document().ColorProfile())
        return {eResult::Different, "the colour profile differs, which changes the colours colour-managed viewers show"};
    return {};
}

}  // namespace zopra
