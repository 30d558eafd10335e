// The check that a result plays like its original: pairs of small
// animations that play the same or differently, and the player against the
// codec's own animation step.
#include <gtest/gtest.h>

#include <random>

#include "EngineTestUtil.h"
#include "cGIFAnimator.h"
#include "cGIFPlayer.h"
#include "mGIFOptimizer.h"

namespace zopra {
namespace {

using test::FramePlan;
using test::GifPlan;
using eResult = cPlaybackComparison::eResult;

// Palette of the base animation: 0 black, 1 white, 2 red, 3 blue.
GifPlan Still(uint8_t fill = 1) { return {.Frames = {{.Fill = fill}}}; }

// Frame 1 white everywhere, frame 2 red in a 2 x 2 square at (1, 1).
GifPlan TwoFrames() {
    return {.Frames = {{.Fill = 1}, {.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 2}}};
}

struct PairCase {
    const char* name;
    GifPlan original;
    GifPlan result;
    bool same;
};

GifPlan With(GifPlan s, void (*edit)(GifPlan&)) {
    edit(s);
    return s;
}

std::vector<PairCase> PairCases() {
    return {
        {"identical animations", TwoFrames(), TwoFrames(), true},
        {"one pixel of another colour", Still(),
         {.Frames = {{.Pixels = {1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}}, false},
        {"same colours through other palette entries", {.Frames = {{.Fill = 1}}},
         {.Colors = {0xFFFFFF, 0x000000}, .Frames = {{.Fill = 0}}}, true},
        // A transparent pixel shows the background: never the same as an
        // opaque one, even an opaque black one.
        {"transparent against opaque black", {.Frames = {{.Fill = 0, .Transparent = 0}}},
         {.Frames = {{.Fill = 0}}}, false},
        {"transparent through another index", {.Frames = {{.Fill = 2, .Transparent = 2}}},
         {.Frames = {{.Fill = 3, .Transparent = 3}}}, true},
        {"a frame past the screen edge and its visible part",
         {.Frames = {{.Fill = 1}, {.X = 2, .Y = 2, .W = 4, .H = 4, .Fill = 2}}},
         {.Frames = {{.Fill = 1}, {.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 2}}}, true},
        {"unchanged pixels made transparent",
         {.Frames = {{.Fill = 1}, {.Pixels = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1}}}},
         {.Frames = {{.Fill = 1}, {.Pixels = {0, 0, 0, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0}, .Transparent = 0}}},
         true},
        // Positions are unsigned: 65534 is far off the screen, not left of it.
        {"a frame far off the screen", {.Frames = {{.Fill = 1, .Delay = 20}}},
         {.Frames = {{.Fill = 1}, {.X = 65534, .Y = 0, .Fill = 2}}}, true},
        {"different screen size", Still(), With(Still(), [](GifPlan& s) { s.W = 5; }), false},
        {"a frame more at the end", TwoFrames(),
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.Fill = 3}); }), false},

        // Timing: delays below 2 show as 10; a picture shown by several
        // frames lasts as long as all of them.
        {"delay 0, 1 and 10 alike", With(TwoFrames(), [](GifPlan& s) { s.Frames[0].Delay = 0; s.Frames[1].Delay = 1; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames[0].Delay = 10; s.Frames[1].Delay = 10; }), true},
        {"delay 0 against 5", With(TwoFrames(), [](GifPlan& s) { s.Frames[1].Delay = 0; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames[1].Delay = 5; }), false},
        {"a frame that changes nothing merged into the one before",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.X = 1, .Y = 1, .W = 1, .H = 1, .Fill = 2, .Delay = 7}); }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames[1].Delay = 17; }), true},
        {"a frame that changes nothing dropped with its time",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.X = 1, .Y = 1, .W = 1, .H = 1, .Fill = 2, .Delay = 7}); }),
         TwoFrames(), false},

        // Disposal.
        {"restore to background or previous over a blank screen",
         {.Frames = {{.W = 2, .H = 2, .Fill = 1, .Disposal = 2}, {.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 2}}},
         {.Frames = {{.W = 2, .H = 2, .Fill = 1, .Disposal = 3}, {.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 2}}}, true},
        {"restore to background against keep",
         {.Frames = {{.W = 2, .H = 2, .Fill = 1, .Disposal = 2}, {.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 2}}},
         {.Frames = {{.W = 2, .H = 2, .Fill = 1, .Disposal = 1}, {.X = 2, .Y = 2, .W = 2, .H = 2, .Fill = 2}}}, false},
        {"disposal 4 against keep",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 4; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 1; }),
         false},
        {"disposal 4 against restore previous",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 4; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 3; }),
         false},
        {"disposal 4 on the last frame", With(TwoFrames(), [](GifPlan& s) { s.Frames[1].Disposal = 4; }), TwoFrames(), true},
        // Browsers restore the previous picture for 4 and keep the frame for
        // 5 to 7, so 4 and 5 differ though each reading of all four alike
        // plays them the same.
        {"disposal 4 against 5",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 4; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 5; }),
         false},
        {"disposal 5 against 7",
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 5; }),
         With(TwoFrames(), [](GifPlan& s) { s.Frames.push_back({.W = 1, .H = 1, .Fill = 3}); s.Frames[1].Disposal = 7; }),
         true},

        // The canvas: browsers grow the screen to contain frame 1, or take
        // frame 1's own size (with frame 1 at 0,0) when it is wider or
        // taller than the screen or the file is GIF87a.
        {"frame 1 past the screen cut to its visible part",
         {.Frames = {{.X = 2, .Fill = 1}, {.W = 1, .H = 1, .Fill = 2}}},
         {.Frames = {{.X = 2, .W = 2, .Fill = 1}, {.W = 1, .H = 1, .Fill = 2}}}, false},
        {"a 0 x 0 screen and frame 1 cropped",
         {.W = 0, .H = 0, .Frames = {{.Pixels = {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, .Transparent = 0}}},
         {.W = 0, .H = 0, .Frames = {{.X = 1, .W = 3, .Fill = 1}}}, false},
        // Same on the screen and on the grown screen, but not where frame 1
        // is drawn at 0,0: there frame 2's second pixel covers another one.
        {"frame 2 worked out against frame 1 where it lies on the screen",
         {.W = 2, .H = 1, .Frames = {{.X = 1, .W = 3, .H = 1, .Pixels = {1, 2, 3}}, {.W = 1, .H = 1, .Fill = 0}}},
         {.W = 2, .H = 1, .Frames = {{.X = 1, .W = 3, .H = 1, .Pixels = {1, 2, 3}}, {.W = 2, .H = 1, .Pixels = {0, 1}}}},
         false},
        {"87a against 89a, frame 1 inside the screen",
         {.Frames = {{.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 1, .Delay = 0}}, .LoopExtension = false,
          .Version = eGIFVersion::GIF87a},
         {.Frames = {{.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 1, .Delay = 0}}, .LoopExtension = false}, false},
        {"87a against 89a, frame 1 covering the screen",
         {.Frames = {{.Fill = 1, .Delay = 0}}, .LoopExtension = false, .Version = eGIFVersion::GIF87a},
         {.Frames = {{.Fill = 1, .Delay = 0}}, .LoopExtension = false}, true},

        // Looping matters for animations, not for a single picture.
        {"loops forever against plays once", TwoFrames(),
         With(TwoFrames(), [](GifPlan& s) { s.LoopExtension = false; }), false},
        {"loop count 3 against forever", With(TwoFrames(), [](GifPlan& s) { s.Loops = 3; }), TwoFrames(), false},
        {"loop count of a single picture", Still(), With(Still(), [](GifPlan& s) { s.LoopExtension = false; }), true},
        {"ANIMEXTS1.0 loops like NETSCAPE2.0", TwoFrames(),
         With(TwoFrames(), [](GifPlan& s) { s.LoopApplication = eLoopApplication::AnimExts; }), true},
        {"ANIMEXTS1.0 loop against plays once",
         With(TwoFrames(), [](GifPlan& s) { s.LoopApplication = eLoopApplication::AnimExts; }),
         With(TwoFrames(), [](GifPlan& s) { s.LoopExtension = false; }), false},

        // Colour-managed viewers show the pixels through the ICC profile.
        {"colour profile dropped", With(Still(), [](GifPlan& s) { s.ColorProfile = {1, 2, 3}; }), Still(), false},
        {"same colour profile", With(Still(), [](GifPlan& s) { s.ColorProfile = {1, 2, 3}; }),
         With(Still(), [](GifPlan& s) { s.ColorProfile = {1, 2, 3}; }), true},
    };
}

TEST(Playback, PairsPlayTheSameOrNot) {
    for (const PairCase& c : PairCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> fileA = test::Encode(c.original), fileB = test::Encode(c.result);
        const cGIF a = test::Decode(fileA);
        const cGIF b = test::Decode(fileB);
        const cPlaybackComparison r = ComparePlayback(a, b);
        EXPECT_EQ(r.Result, c.same ? eResult::Same : eResult::Different) << r.Detail;
        // The comparison does not depend on which file is the original.
        EXPECT_EQ(ComparePlayback(b, a).Result, r.Result);
        // Played from the files as they are read, frame by frame: the same.
        const cPlaybackComparison streamed = ComparePlaybackOfFiles(fileA, fileB);
        EXPECT_EQ(streamed.Result, r.Result) << streamed.Detail;
        EXPECT_EQ(streamed.Detail, r.Detail);
    }
}

// Playing from the files holds two frames' pixels of each at a time; a
// result that reads as damaged never plays the same.
TEST(Playback, FilesPlayFrameByFrame) {
    GifPlan s{.W = 8, .H = 8};
    for (int i = 0; i < 6; ++i) s.Frames.push_back({.X = uint16_t(i), .W = 2, .H = 8, .Fill = uint8_t(i % 4)});
    const std::vector<uint8_t> file = test::Encode(s);
    cGIFFrameStream stream;
    ASSERT_TRUE(stream.Open(file));
    for (int n = 1; n <= 6; ++n) {
        ASSERT_TRUE(stream.Fetch(n));
        for (int k = 1; k <= n; ++k)
            EXPECT_EQ(stream.Document().FrameDIBXOR(int16_t(k)).hDib(), k >= n - 1) << n << ", " << k;
    }
    EXPECT_FALSE(stream.Fetch(7));
    EXPECT_FALSE(stream.Document().IsDamaged());

    std::vector<uint8_t> cut = file;
    cut.resize(cut.size() - 3);
    EXPECT_EQ(ComparePlaybackOfFiles(file, file).Result, eResult::Same);
    EXPECT_EQ(ComparePlaybackOfFiles(file, cut).Result, eResult::Different);
    EXPECT_EQ(ComparePlaybackOfFiles(file, std::vector<uint8_t>{'n', 'o'}).Result, eResult::Different);
}

// Documents whose canvas some browser sizes by frame 1 or by the version:
// the optimizer must leave what the canvas hangs on, so that the result
// plays the same under every reading.
TEST(Playback, OptimizedDocumentsPlayTheSameOnEveryCanvas) {
    const std::vector<uint8_t> bordered = {0, 1, 2, 1, 0, 0, 2, 1, 2, 0, 0, 1, 2, 1, 0, 0, 3, 3, 3, 0};
    const std::vector<uint8_t> nine = {1, 2, 3, 2, 3, 1, 3, 1, 2};
    std::vector<uint8_t> nineChanged = nine;
    nineChanged[8] = 0;
    const std::vector<uint8_t> wide = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
    std::vector<uint8_t> wideChanged = wide;
    wideChanged[2] = 0;
    const struct {
        const char* name;
        GifPlan gif;
    } cases[] = {
        {"frame 1 past the screen with transparent borders",
         {.Frames = {{.X = 1, .W = 5, .H = 4, .Pixels = bordered, .Transparent = 0}, {.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 3}}}},
        {"a 0 x 0 screen", {.W = 0, .H = 0, .Frames = {{.W = 5, .H = 4, .Pixels = bordered, .Transparent = 0}, {.W = 1, .H = 1, .Fill = 2}}}},
        {"87a, frame 1 inside the screen",
         {.Frames = {{.X = 1, .Y = 1, .W = 3, .H = 3, .Pixels = nine, .Delay = 0}, {.X = 1, .Y = 1, .W = 3, .H = 3, .Pixels = nineChanged, .Delay = 0}},
          .LoopExtension = false, .Version = eGIFVersion::GIF87a}},
        {"frame 1 wider than the screen, frame 2 over it",
         {.W = 4, .H = 2, .Frames = {{.X = 1, .W = 5, .H = 2, .Pixels = wide}, {.X = 1, .W = 5, .H = 2, .Pixels = wideChanged}}}},
        {"disposal 4 and 5",
         {.Frames = {{.Fill = 1},
                     {.Pixels = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1}, .Disposal = 4},
                     {.Pixels = {1, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 1, 1, 1}, .Disposal = 5},
                     {.Pixels = {1, 1, 1, 1, 1, 3, 3, 1, 1, 3, 2, 1, 1, 1, 1, 1}},
                     {.W = 1, .H = 1, .Fill = 0}}}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = test::Encode(c.gif);
        const cGIF original = test::Decode(file);
        ASSERT_FALSE(original.IsDamaged()) << c.name << ": " << original.DamageReason();
        for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
            SCOPED_TRACE(std::string(c.name) + (method == FrameDifferencing ? ", differencing" : ", rectangle"));
            cGIF doc = test::Decode(file);
            cProgress progress;
            ASSERT_TRUE(OptimizeDocument(doc, {.Method = method}, progress));
            std::vector<uint8_t> bytes;
            ASSERT_EQ(doc.SaveToStream(bytes, 1, doc.FramesCount(), 0).Text(), "");
            const cPlaybackComparison r = ComparePlayback(original, test::Decode(bytes));
            EXPECT_EQ(r.Result, eResult::Same) << r.Detail;
        }
    }
}

TEST(Playback, RefusesPicturesAboveTheLimit) {
    const cGIF a = test::Decode(test::Encode(TwoFrames()));
    EXPECT_EQ(ComparePlayback(a, a, 15).Result, eResult::TooLarge);
    EXPECT_EQ(ComparePlayback(a, a, 16).Result, eResult::Same);
    const std::vector<uint8_t> file = test::Encode(TwoFrames());
    EXPECT_EQ(ComparePlaybackOfFiles(file, file, 15).Result, eResult::TooLarge);
    EXPECT_EQ(ComparePlaybackOfFiles(file, file, 16).Result, eResult::Same);
}

// Frame by frame, the player's canvas is what the codec's animation step
// shows, with the background where the player leaves its marker. Random
// animations with every disposal value (4 restores the previous picture,
// 5 to 7 keep it, as browsers play them), transparency and frames reaching
// past the screen.
TEST(Playback, CanvasMatchesTheAnimationStep) {
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        GifPlan s{.W = uint16_t(pick(1, 9)), .H = uint16_t(pick(1, 9))};
        s.Colors = {0x000000, 0xFFFFFF, 0x00FF00, 0x123456};
        for (int n = pick(1, 6); n > 0; --n) {
            FramePlan f{.X = uint16_t(pick(0, s.W)), .Y = uint16_t(pick(0, s.H)), .W = pick(1, 6), .H = pick(1, 6)};
            for (int i = 0; i < f.W * f.H; ++i) f.Pixels.push_back(uint8_t(pick(0, 3)));
            f.Disposal = uint8_t(pick(0, 7));
            if (pick(0, 1)) f.Transparent = pick(0, 3);
            s.Frames.push_back(f);
        }
        const cGIF gif = test::Decode(test::Encode(s));
        const uint32_t back = RGBColor(0x10, 0x20, 0x30);
        const uint32_t backPixel = 0x102030;  // blue, green, red in memory order
        cGIFAnimator animator;
        ASSERT_TRUE(animator.Reset(gif, back));
        cGIFPlayer player(gif, eOddDisposal::FourRestores);
        for (int16_t k = 1; k <= gif.FramesCount(); ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", frame " + std::to_string(k));
            ASSERT_EQ(animator.Step(gif), k);
            ASSERT_TRUE(player.StepFrame());
            const cDib& shown = animator.Display();
            for (int32_t y = 0; y < s.H; ++y)
                for (int32_t x = 0; x < s.W; ++x) {
                    uint32_t expected = player.Canvas()[size_t(y * s.W + x)];
                    if (expected == cGIFPlayer::kBackground) expected = backPixel;
                    const uint32_t got = reinterpret_cast<const uint32_t*>(shown.Row(y))[x] & 0xFFFFFF;
                    ASSERT_EQ(got, expected) << "at " << x << "," << y;
                }
        }
        EXPECT_FALSE(player.StepFrame());
    }
}

}  // namespace
}  // namespace zopra
