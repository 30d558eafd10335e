// The whole pipeline: its switches, its failures, and documents that used
// to come out playing differently.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

#include "OptimizerTestUtil.h"
#include "mFrameOptimizer.h"
#include "mGIFOptimizer.h"
#include "mPaletteMerge.h"
#include "mPaletteReduction.h"
#include "mTransparencyDisposal.h"
#include "mTransparentBorders.h"

namespace zopra::test {
namespace {

const uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// Records every value written, to check that the passes report progress and
// hand the bar back at 0.
class RecordingProgress : public cProgress {
public:
    void Value(int32_t New_Value) override {
        cProgress::Value(New_Value);
        if (New_Value > 0) ++positive;
    }
    using cProgress::Value;
    int positive = 0;
};

struct Tricky {
    const char* name;
    int16_t screenW, screenH;
    std::vector<uint32_t> global;
    std::vector<FramePlan> frames;
};

// Documents on which a pass, as first designed, changed the picture or the
// timing. Each must play the same after the pipeline, whatever the options.
std::vector<Tricky> TrickyDocuments() {
    const auto sprite = WithBlock(6, 6, 0, 2, 2, 4, 4, 1);
    return {
        // Frame 2 covers frame 1 but restores the picture from before it,
        // which frame 1's disposal cleared: that disposal must stay.
        {"covering frame restores previous", 6, 6, {kRed, kGreen, kBlue},
         {{.W = 4, .H = 4, .Fill = 0, .Disposal = 2},
          {.W = 6, .H = 6, .Fill = 1, .Disposal = 3},
          {.X = 5, .Y = 5, .W = 1, .H = 1, .Fill = 2}}},
        // Disposal 5 restores the previous picture: frame 3 is drawn over
        // frame 1, not over frame 2, and may not be differenced against it.
        {"disposal 5 before a repeated frame", 4, 4, {kRed, kGreen, kBlue, kWhite},
         {{.W = 4, .H = 4, .Fill = 3},
          {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 0, 1, 1, 3, 3, 1), .Disposal = 5},
          {.W = 4, .H = 4, .Pixels = WithBlock(4, 4, 0, 1, 1, 3, 3, 1)},
          {.W = 1, .H = 1, .Fill = 2}}},
        // A sprite that clears its area over a picture that stays: cropping
        // it would leave the picture under its margins on screen.
        {"sprite clearing over a picture", 6, 6, {kRed, kGreen, kBlue, kWhite},
         {{.W = 6, .H = 6, .Fill = 3},
          {.W = 6, .H = 6, .Pixels = sprite, .Transparent = 0, .Disposal = 2},
          {.W = 1, .H = 1, .Fill = 2}}},
        // Frame 3 draws nothing, but what shows during it is what frame 2's
        // disposal left.
        {"empty frame after a disposed one", 4, 4, {kRed, kGreen, kBlue},
         {{.W = 4, .H = 4, .Fill = 0},
          {.W = 2, .H = 2, .Fill = 1, .Disposal = 2, .Delay = 20},
          {.W = 4, .H = 4, .Fill = 2, .Transparent = 2, .Delay = 30},
          {.X = 3, .W = 1, .H = 1, .Fill = 1}}},
        // Repeated pictures whose delays cannot be joined without changing
        // how long they show.
        {"repeats with short and long delays", 3, 3, {kRed, kGreen},
         {{.W = 3, .H = 3, .Fill = 0, .Delay = 0},
          {.W = 3, .H = 3, .Fill = 0, .Delay = 0},
          {.W = 3, .H = 3, .Fill = 1, .Delay = 1},
          {.W = 3, .H = 3, .Fill = 1, .Delay = 50},
          {.W = 3, .H = 3, .Fill = 0, .Delay = 60000},
          {.W = 3, .H = 3, .Fill = 0, .Delay = 6000}}},
        // Pixels beyond the palette (shown black) and frames with no palette.
        {"pixels beyond the palette", 3, 1, {kRed, kGreen},
         {{.W = 3, .H = 1, .Pixels = {0, 1, 7}},
          {.W = 3, .H = 1, .Pixels = {0, 3, 1}, .LocalColors = {kBlue, kWhite}}}},
        {"frames without a palette", 2, 1, {},
         {{.W = 2, .H = 1, .Pixels = {0, 2}, .LocalColors = {kBlue, kWhite, kRed}},
          {.W = 2, .H = 1, .Pixels = {1, 0}},
          {.W = 2, .H = 1, .Pixels = {0, 0}, .LocalColors = {kGreen}}}},
        // Differencing gives frames a transparent entry; cropping then cuts
        // every transparent pixel of frame 2 away, and frame 3 has none to
        // begin with. The second palette pass must not turn that unused
        // entry into entry 0.
        {"transparent entry left without pixels", 4, 1, {kRed, kGreen, kBlue},
         {{.W = 4, .H = 1, .Pixels = {0, 1, 1, 2}},
          {.W = 4, .H = 1, .Pixels = {0, 1, 0, 1}},
          {.W = 4, .H = 1, .Pixels = {1, 0, 1, 0}}}},
    };
}

TEST(Pipeline, TrickyDocumentsPlayTheSame) {
    for (const Tricky& t : TrickyDocuments()) {
        for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
            for (const bool second : {true, false}) {
                SCOPED_TRACE(std::string(t.name) + (method == FrameDifferencing ? ", differencing" : ", rectangle") +
                             (second ? ", second palette pass" : ""));
                cGIF gif, original;
                Build(gif, t.screenW, t.screenH, t.global, t.frames);
                Build(original, t.screenW, t.screenH, t.global, t.frames);
                RecordingProgress progress;
                ASSERT_TRUE(OptimizeDocument(gif, {method, second, true, false}, progress));
                EXPECT_EQ(progress.Value(), 0);
                EXPECT_GT(progress.positive, 0);
                cGIF result;
                ASSERT_EQ(Reload(gif, result).Text(), "");
                EXPECT_EQ(PlayDifference(original, result), "");
            }
        }
    }
}

TEST(Pipeline, SingleFrameIsCroppedAndSaved) {
    cGIF gif;
    Build(gif, 8, 8, DistinctColors(256),
          {{.W = 8, .H = 8, .Pixels = WithBlock(8, 8, 9, 2, 3, 5, 7, 200), .Transparent = 9}});
    gif.FrameInterlaced(1, true);
    cProgress progress;
    ASSERT_TRUE(OptimizeDocument(gif, {MinimumBoundingRectangle, true, true, false}, progress));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gif.SaveToStream(bytes, 1, gif.FramesCount(), 0));
    cGIF saved;
    ASSERT_TRUE(saved.LoadFromStream(bytes));
    ASSERT_EQ(saved.FramesCount(), 1);
    EXPECT_EQ(FrameRect(saved, 1), (Rect{2, 3, 5, 7}));
    EXPECT_EQ(saved.GlobalPaletteEntries(), 2);  // 200 and the transparent 9
    EXPECT_FALSE(saved.FrameInterlaced(1));
}

TEST(Pipeline, SwitchesForInterlacingAndComments) {
    for (const bool disable : {true, false}) {
        cGIF gif;
        Build(gif, 2, 2, {kRed, kGreen}, {{.W = 2, .H = 2}, {.W = 2, .H = 2, .Fill = 1}});
        gif.FrameInterlaced(1, true);
        gif.FrameInterlaced(2, true);
        gif.FrameCommentAdd(2);
        gif.TrailingCommentAdd();
        cProgress progress;
        ASSERT_TRUE(OptimizeDocument(gif, {MinimumBoundingRectangle, true, disable, disable}, progress));
        EXPECT_EQ(gif.FrameInterlaced(1), !disable);
        EXPECT_EQ(gif.FrameCommentCount(2), disable ? 0u : 1u);
        EXPECT_EQ(gif.TrailingCommentCount(), disable ? 0u : 1u);
    }
}

// Frames without pixels (left by a damaged file) must not upset any pass.
TEST(Pipeline, FramesWithoutPixels) {
    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
        cGIF gif;
        Build(gif, 4, 4, {kRed, kGreen},
              {{.W = 4, .H = 4, .Fill = 1, .Transparent = 1}, {.W = 4, .H = 4, .Fill = 1}});
        gif.FrameInsert(2, 0, 0);
        gif.FrameInsert(4, 0, 0);
        gif.FrameUseTransparentColor(2, true);
        cProgress progress;
        OptimizeDocument(gif, {method, true, true, false}, progress);
        EXPECT_EQ(progress.Value(), 0);
    }
}

// Throws Failure at the Nth time a pass sets its progress's maximum, as an
// allocation that fails at that point of the work would (each pass sets
// the maximum inside its own work).
class ThrowingProgress : public cProgress {
public:
    ThrowingProgress(int At, std::function<void()> Failure) : at_(At), failure_(std::move(Failure)) {}
    void Max(int32_t New_Max) override {
        cProgress::Max(New_Max);
        if (++calls == at_) failure_();
    }
    using cProgress::Max;
    int calls = 0;

private:
    int at_;
    std::function<void()> failure_;
};

void OutOfMemory() { throw std::bad_alloc(); }
void Broken() { throw std::runtime_error("broken"); }

// Two frames with local palettes that differ in one block, which every
// pass has work on.
void TwoFrames(cGIF& gif) {
    Build(gif, 6, 6, {kRed, kGreen, kBlue, kWhite},
          {{.W = 6, .H = 6, .Pixels = WithBlock(6, 6, 0, 1, 1, 4, 4, 1)},
           {.W = 6, .H = 6, .Pixels = WithBlock(6, 6, 0, 2, 2, 5, 5, 2), .Transparent = 3}});
}

// Memory that runs out anywhere in the pipeline is told as such, not passed
// over by the pass it happened in; any other failure of a pass leaves the
// pipeline to go on.
TEST(Pipeline, MemoryRunningOutInAnyPassIsReported) {
    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
        cGIF counted;
        TwoFrames(counted);
        ThrowingProgress count(0, [] {});
        ASSERT_TRUE(OptimizeDocument(counted, {.Method = method}, count));
        ASSERT_GE(count.calls, 5);
        for (int at = 1; at <= count.calls; ++at) {
            SCOPED_TRACE("method " + std::to_string(method) + ", maximum set for the " + std::to_string(at) + ". time");
            cGIF gif;
            TwoFrames(gif);
            ThrowingProgress oom(at, OutOfMemory);
            const cStatus status = OptimizeDocument(gif, {.Method = method}, oom);
            EXPECT_EQ(status.Code(), eError::OutOfMemory);
            EXPECT_EQ(status.Text(), "out of memory");
            EXPECT_EQ(oom.Value(), 0);
            cGIF other;
            TwoFrames(other);
            ThrowingProgress broken(at, Broken);
            EXPECT_NE(OptimizeDocument(other, {.Method = method}, broken).Code(), eError::OutOfMemory);
        }
    }
}

// Each pass on its own gives the reason it stopped.
TEST(Pipeline, EachPassGivesItsReason) {
    struct Pass {
        const char* name;
        std::function<eError(cGIF&, iProgress&)> run;
    };
    auto count = [](int16_t Count, const cError& Error) { return Count < 0 ? Error.Code : eError::None; };
    const std::vector<Pass> passes = {
        {"transparency and disposal", [](cGIF& g, iProgress& p) { return NormalizeTransparencyAndDisposal(g, p).Code(); }},
        {"frames", [](cGIF& g, iProgress& p) { return OptimizeFrames(g, MinimumBoundingRectangle, p).Code(); }},
        {"borders", [](cGIF& g, iProgress& p) { return CropTransparentBorders(g, p).Code(); }},
        {"global palette",
         [&](cGIF& g, iProgress& p) {
             cError e;
             return count(ReduceGlobalPalette(g, p, &e), e);
         }},
        {"merge",
         [&](cGIF& g, iProgress& p) {
             cError e;
             return count(MergeLocalPalettes(g, p, &e), e);
         }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        for (const auto& [failure, expected] : std::vector<std::pair<void (*)(), eError>>{
                 {OutOfMemory, eError::OutOfMemory}, {Broken, eError::OptimizationFailed}, {nullptr, eError::None}}) {
            cGIF gif;
            TwoFrames(gif);
            ThrowingProgress progress(failure ? 1 : 0, failure ? failure : OutOfMemory);
            EXPECT_EQ(pass.run(gif, progress), expected);
        }
    }
}

// A frame cut to a rectangle it does not hold is refused, and stays as it was.
TEST(Pipeline, CropFrameRefusesARectangleOutsideTheFrame) {
    cGIF gif;
    TwoFrames(gif);
    EXPECT_EQ(CropFrame(gif, 1, {4, 4, 8, 8}).Code(), eError::OptimizationFailed);
    EXPECT_EQ(FrameRect(gif, 1), (Rect{0, 0, 6, 6}));
    EXPECT_TRUE(CropFrame(gif, 1, {1, 1, 4, 4}));
    EXPECT_EQ(FrameRect(gif, 1), (Rect{1, 1, 4, 4}));
}

}  // namespace
}  // namespace zopra::test
