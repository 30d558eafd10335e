// Pixel choices of "Use maximum compression": pixels that repeat what shows
// below them written as transparent, transparent pixels written in the
// colour below, rows written in plain order. Every document saved with the
// choices must play as the original, read back undamaged in our reader and
// in giflib with the values the choices allowed; where a document is built
// for it, the choices must make it smaller; documents that browsers do not
// all play alike get no choices at all.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "../oracle/Corpus.h"
#include "EngineTestUtil.h"
#include "../Giflib.h"
#include "GIFLZWEncMax.h"
#include "cGIFPixelChoices.h"
#include "cGIFPlayer.h"

namespace zopra {
namespace {


using test::GiflibFrames;

using eResult = cPlaybackComparison::eResult;

// W x H pixels drawn at random from Values.
std::vector<uint8_t> Dither(int32_t W, int32_t H, std::vector<uint8_t> Values, uint32_t Seed) {
    std::mt19937 rng(Seed);
    std::vector<uint8_t> out(size_t(W) * size_t(H));
    for (uint8_t& p : out) p = Values[rng() % Values.size()];
    return out;
}

// Pixels (W wide) with the rectangle X, Y, PW x PH set to Value.
std::vector<uint8_t> Patched(std::vector<uint8_t> Pixels, int32_t W, int32_t X, int32_t Y, int32_t PW, int32_t PH,
                             uint8_t Value) {
    for (int32_t y = Y; y < Y + PH; ++y)
        for (int32_t x = X; x < X + PW; ++x) Pixels[size_t(y) * size_t(W) + size_t(x)] = Value;
    return Pixels;
}

std::vector<uint32_t> Greys(int N) {
    std::vector<uint32_t> out;
    for (int i = 0; i < N; ++i) out.push_back(uint32_t(i * 255 / (N - 1)) * 0x010101u);
    return out;
}

// A dithered picture over colours 1 to 3 of 4, then the same picture again
// as a full frame with a small square changed: most of frame 2 repeats the
// screen, in a pattern that codes badly unless it becomes transparent.
test::GifPlan DitherRepeated() {
    const auto first = Dither(64, 64, {1, 2, 3}, 1);
    return {.W = 64,
            .H = 64,
            .Frames = {{.W = 64, .H = 64, .Pixels = first},
                       {.W = 64, .H = 64, .Pixels = Patched(first, 64, 20, 20, 8, 8, 1)}}};
}

// Vertical bands 16 pixels wide, then the same with a pixel changed to
// colour 7 every 2 to 5 pixels: between the changes the repeats lie over
// one colour, so the choices' first values keep that colour, yet written
// all transparent they code far shorter.
test::GifPlan BandsWithScatteredChanges(const std::vector<uint32_t>& Colours) {
    std::mt19937 rng(1);
    std::vector<uint8_t> first(64 * 64), bands(4);
    for (uint8_t& b : bands) b = uint8_t(1 + rng() % 6);
    for (size_t i = 0; i < first.size(); ++i) first[i] = bands[i % 64 / 16];
    auto second = first;
    for (size_t i = 0; i < second.size(); i += 2 + rng() % 4) second[i] = 7;
    return {.W = 64,
            .H = 64,
            .Colors = Colours,
            .Frames = {{.W = 64, .H = 64, .Pixels = first}, {.W = 64, .H = 64, .Pixels = second}}};
}

// A frame as giflib reads it from memory: pixels row by row (giflib puts
// interlaced rows in place) and its transparent index, -1 for none.
std::vector<uint8_t> Rows(const cDib& Dib) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < Dib.Height(); ++y) out.insert(out.end(), Dib.Row(y), Dib.Row(y) + Dib.Width());
    return out;
}

std::vector<uint8_t> SaveMax(const cGIF& Gif, cMaxLZWOptions Options) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Gif.SaveToStream(out, 1, Gif.FramesCount(), 0, &Options).Text(), "");
    return out;
}

// Saved is Original saved with maximum compression: it plays as Original,
// reads back undamaged, giflib reads the same pixels and transparency as
// our reader, and each pixel holds one of the values the choices allowed
// it (with choices off, its own), with the transparency they decided.
void ExpectWrittenAsMeant(const std::vector<uint8_t>& OriginalBytes, const cGIF& Original,
                          const std::vector<uint8_t>& Saved, bool WithChoices) {
    const cPlaybackComparison same = ComparePlaybackOfFiles(OriginalBytes, Saved);
    EXPECT_EQ(same.Result, eResult::Same) << same.Detail;
    const cGIF back = test::Decode(Saved);
    ASSERT_FALSE(back.IsDamaged()) << back.DamageReason();
    ASSERT_EQ(back.FramesCount(), Original.FramesCount());
    const std::vector<test::Giflib::Frame> theirs = GiflibFrames(Saved);
    ASSERT_EQ(theirs.size(), size_t(back.FramesCount())) << "giflib cannot read it";

    cGIFPixelChoices choices(Original);
    for (int16_t n = 1; n <= back.FramesCount(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<uint8_t> ours = Rows(back.FrameDIBXOR(n));
        EXPECT_EQ(theirs[size_t(n - 1)].pixels, ours);
        const int ourTransparent = back.FrameUseTransparentColor(n) ? back.FrameTransparentColorIndex(n) : -1;
        EXPECT_EQ(theirs[size_t(n - 1)].transparent, ourTransparent);

        if (WithChoices && choices.Frame(n)) {
            ASSERT_EQ(ours.size(), choices.Primary().size());
            size_t wrong = 0;
            for (size_t i = 0; i < ours.size(); ++i)
                if (ours[i] != choices.Primary()[i] && ours[i] != choices.Alternative()[i]) ++wrong;
            EXPECT_EQ(wrong, 0u) << "pixels that are neither of their choices";
            EXPECT_EQ(ourTransparent, choices.UseTransparentColor() ? choices.TransparentColorIndex() : -1);
        } else {
            EXPECT_EQ(ours, Rows(Original.FrameDIBXOR(n)));
        }
    }
}

// What the choices must do to a document's size.
enum class eGain { Smaller, Any, Unchanged };

TEST(PixelChoices, CraftedDocumentsPlayTheSameAndShrinkWhereBuiltTo) {
    // Colours 0 to 7, all different.
    const std::vector<uint32_t> eight{0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF, 0x00FF00, 0x808080, 0x00FFFF, 0xFF00FF};
    struct Case {
        const char* name;
        test::GifPlan plan;
        eGain gain;
        // More to check on the document saved with the choices.
        std::function<void(const cGIF&)> check;
    } cases[] = {
        {"a dithered picture repeated with a small change: transparent runs",
         DitherRepeated(), eGain::Smaller,
         [](const cGIF& g) {
             // Frame 2 had no transparency; its lowest free index is 0.
             EXPECT_TRUE(g.FrameUseTransparentColor(2));
             EXPECT_EQ(g.FrameTransparentColorIndex(2), 0);
         }},
        // Half of frame 2 is new noise: the table fills, so the full
        // table's policies and the placed clears weigh the choices too.
        {"a large picture repeated with its lower half new: the table fills", [&eight] {
             const auto first = Dither(192, 192, {1, 2, 3, 4, 5, 6}, 8);
             auto second = first;
             const auto lower = Dither(192, 96, {1, 2, 3, 4, 5, 6}, 9);
             std::copy(lower.begin(), lower.end(), second.begin() + 192 * 96);
             return test::GifPlan{.W = 192,
                                  .H = 192,
                                  .Colors = eight,
                                  .Frames = {{.W = 192, .H = 192, .Pixels = first},
                                             {.W = 192, .H = 192, .Pixels = second}}};
         }(), eGain::Smaller, nullptr},
        {"one-colour repeats between scattered changes: the encoder makes them transparent",
         BandsWithScatteredChanges(eight), eGain::Smaller,
         [](const cGIF& g) {
             ASSERT_TRUE(g.FrameUseTransparentColor(2));
             const std::vector<uint8_t> written = Rows(g.FrameDIBXOR(2));
             const uint8_t t = g.FrameTransparentColorIndex(2);
             EXPECT_EQ(size_t(std::count_if(written.begin(), written.end(), [t](uint8_t p) { return p != 7 && p != t; })), 0u);
         }},
        {"transparent pixels scattered over a solid colour of the table: that colour",
         {.W = 64,
          .H = 64,
          .Frames = {{.W = 64, .H = 64, .Fill = 2},
                     {.W = 64, .H = 64, .Pixels = [] {
                          auto p = Dither(64, 64, {0, 0, 2}, 2);
                          for (size_t i = 0; i < p.size(); i += 97) p[i] = 3;
                          return p;
                      }(), .Transparent = 0}}},
         eGain::Smaller, nullptr},
        {"a local table holding the colour below at another index",
         {.W = 64,
          .H = 64,
          .Frames = {{.W = 64, .H = 64, .Fill = 2},
                     {.W = 64, .H = 64, .Pixels = [] {
                          auto p = Dither(64, 64, {1, 1, 3}, 3);
                          for (size_t i = 0; i < p.size(); i += 89) p[i] = 0;
                          return p;
                      }(), .Transparent = 1, .LocalColors = {0xFF0000, 0x000000, 0xFFFFFF, 0x0000FF}}}},
         eGain::Smaller, nullptr},
        {"a transparent index above the colours used moves to the lowest free one",
         {.W = 64,
          .H = 64,
          .Colors = eight,
          .Frames = {{.W = 64, .H = 64, .Pixels = Dither(64, 64, {1, 2, 3}, 4)},
                     {.W = 64, .H = 64, .Pixels = Dither(64, 64, {7, 7, 1, 2, 3}, 5), .Transparent = 7}}},
         eGain::Smaller,
         [](const cGIF& g) {
             EXPECT_TRUE(g.FrameUseTransparentColor(2));
             EXPECT_EQ(g.FrameTransparentColorIndex(2), 0);
         }},
        {"an interlaced frame of smooth rows is written in plain order",
         {.W = 64,
          .H = 64,
          .Colors = Greys(16),
          .Frames = {{.W = 64, .H = 64, .Pixels = [] {
                          std::vector<uint8_t> p(64 * 64);
                          for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i % 64 + i / 64) / 4 % 16);
                          return p;
                      }(), .Interlaced = true}}},
         eGain::Any, [](const cGIF& g) { EXPECT_FALSE(g.FrameInterlaced(1)); }},
        {"an interlaced frame of 37 rows repeating the one before",
         {.W = 64,
          .H = 37,
          .Frames = {{.W = 64, .H = 37, .Pixels = Dither(64, 37, {1, 2, 3}, 6)},
                     {.W = 64, .H = 37, .Pixels = Patched(Dither(64, 37, {1, 2, 3}, 6), 64, 30, 5, 9, 20, 2),
                      .Interlaced = true}}},
         eGain::Smaller, nullptr},
        // Frame 3 paints the sprite's place in the sprite's colour: only
        // the restored screen shows that it is not a repeat.
        {"a frame over a screen restored after a sprite",
         {.W = 32,
          .H = 32,
          .Colors = eight,
          .Frames = {{.W = 32, .H = 32, .Pixels = Dither(32, 32, {1, 2, 3}, 7)},
                     {.X = 4, .Y = 4, .W = 8, .H = 8, .Fill = 4, .Disposal = 3},
                     {.W = 32, .H = 32, .Pixels = Patched(Dither(32, 32, {1, 2, 3}, 7), 32, 4, 4, 8, 8, 4)}}},
         eGain::Smaller, nullptr},
        // Frame 3 is transparent in a checkerboard over the cleared square
        // and over what frame 1 left: only the latter may take a colour.
        {"a frame over a screen partly cleared to transparent",
         {.W = 32,
          .H = 32,
          .Colors = eight,
          .Frames = {{.W = 32, .H = 32, .Fill = 2},
                     {.W = 16, .H = 16, .Fill = 3, .Disposal = 2},
                     {.W = 32, .H = 32, .Pixels = [] {
                          std::vector<uint8_t> p(32 * 32);
                          for (size_t i = 0; i < p.size(); ++i) p[i] = (i % 32 / 4 + i / 32 / 4) % 2 ? 0 : 3;
                          return p;
                      }(), .Transparent = 0}}},
         eGain::Any, nullptr},
        // Browsers do not all play these alike: no pixel gets a choice.
        {"a frame past the screen", [] {
             test::GifPlan s = DitherRepeated();
             s.Frames.push_back({.X = 62, .Y = 62, .W = 4, .H = 4, .Fill = 3});
             return s;
         }(), eGain::Unchanged, nullptr},
        {"disposal 4", [] {
             test::GifPlan s = DitherRepeated();
             s.Frames[0].Disposal = 4;
             return s;
         }(), eGain::Unchanged, nullptr},
        {"GIF87a", [] {
             test::GifPlan s = DitherRepeated();
             for (test::FramePlan& f : s.Frames) f.Delay = 0;
             s.LoopExtension = false;
             s.Version = eGIFVersion::GIF87a;
             return s;
         }(), eGain::Unchanged, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = test::Encode(c.plan);
        const cGIF original = test::Decode(file);
        std::vector<uint8_t> with, without;
        // The full search last: its sizes are compared below.
        for (const bool quick : {true, false}) {
            SCOPED_TRACE(quick ? "quick" : "full search");
            with = SaveMax(original, {.PixelChoices = true, .Quick = quick});
            without = SaveMax(original, {.PixelChoices = false, .Quick = quick});
            {
                SCOPED_TRACE("with choices");
                ExpectWrittenAsMeant(file, original, with, true);
            }
            {
                SCOPED_TRACE("without choices");
                ExpectWrittenAsMeant(file, original, without, false);
            }
            if (c.gain == eGain::Unchanged) {
                EXPECT_EQ(with, without);
            }
        }
        std::printf("%-72s %6zu -> %6zu bytes\n", c.name, without.size(), with.size());
        if (c.gain == eGain::Smaller) {
            EXPECT_LT(with.size(), without.size());
        }
        if (c.check) c.check(test::Decode(with));
    }
}

// Which values the pixels of a document's last frame may take, on one-row
// frames over a table with white twice (entries 0 and 4).
TEST(PixelChoices, WhichValuesEachPixelMayTake) {
    const std::vector<uint32_t> colours{0xFFFFFF, 0x000000, 0x0000FF, 0xFF0000, 0xFFFFFF, 0x00FF00, 0x808080, 0x00FFFF};
    struct Case {
        const char* name;
        std::vector<uint8_t> first;
        test::FramePlan last;
        std::vector<uint8_t> primary, alternative;
        int transparent;
    } cases[] = {
        // Pixels 0-1 repeat two colours, 3-5 one colour; 2, 6, 7 change.
        {"repeats over several colours become transparent, over one colour keep it",
         {1, 2, 7, 3, 3, 3, 3, 3},
         {.W = 8, .H = 1, .Pixels = {1, 2, 5, 3, 3, 3, 6, 7}},
         {0, 0, 5, 3, 3, 3, 6, 7},
         {1, 2, 5, 0, 0, 0, 6, 7},
         0},
        // The transparent index moves from 5 to the free 0; white is then
        // entry 4 only.
        {"transparent pixels over a colour take its lowest other entry",
         {0, 0, 2, 2, 1, 1, 1, 1},
         {.W = 4, .H = 1, .Pixels = {5, 5, 5, 3}, .Transparent = 5},
         {0, 0, 0, 3},
         {4, 4, 2, 3},
         0},
        {"no transparency where its index would widen the codes",
         {0, 1, 2, 3, 0, 1, 2, 3},
         {.W = 8, .H = 1, .Pixels = {0, 1, 2, 3, 3, 2, 1, 0}},
         {0, 1, 2, 3, 3, 2, 1, 0},
         {0, 1, 2, 3, 3, 2, 1, 0},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::GifPlan plan{.W = 8, .H = 1, .Colors = colours, .Frames = {{.W = 8, .H = 1, .Pixels = c.first}, c.last}};
        const cGIF g = test::Decode(test::Encode(plan));
        cGIFPixelChoices choices(g);
        ASSERT_TRUE(choices.Enabled());
        ASSERT_TRUE(choices.Frame(1));
        ASSERT_TRUE(choices.Frame(2));
        EXPECT_EQ(choices.Primary(), c.primary);
        EXPECT_EQ(choices.Alternative(), c.alternative);
        EXPECT_EQ(choices.UseTransparentColor() ? choices.TransparentColorIndex() : -1, c.transparent);
    }
}

// Small random animations over few colours, with duplicate palette entries,
// local tables, every disposal from 0 to 3, transparency and interlacing:
// pixels repeat the screen, and transparent ones lie over colours, all the
// time (about half of the saves come out other than without the choices).
// Each must play the same saved with the choices.
TEST(PixelChoices, RandomAnimationsPlayTheSame) {
    std::mt19937 rng(2024);
    auto below = [&rng](uint32_t n) { return rng() % n; };
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x0000FF};
    auto table = [&](size_t n) {
        std::vector<uint32_t> t(n);
        for (uint32_t& c : t) c = colours[below(3)];
        return t;
    };
    size_t differing = 0;
    for (int doc = 0; doc < 2000; ++doc) {
        test::GifPlan s{.W = uint16_t(1 + below(12)), .H = uint16_t(1 + below(12))};
        s.Colors = table(size_t(2) << below(3));
        const int frames = 1 + int(below(5));
        for (int n = 0; n < frames; ++n) {
            test::FramePlan f;
            f.W = int32_t(1 + below(uint32_t(s.W)));
            f.H = int32_t(1 + below(uint32_t(s.H)));
            f.X = uint16_t(below(uint32_t(s.W - f.W + 1)));
            f.Y = uint16_t(below(uint32_t(s.H - f.H + 1)));
            f.Disposal = uint8_t(below(4));
            f.Interlaced = below(3) == 0;
            if (below(3) == 0) f.LocalColors = table(size_t(2) << below(3));
            const size_t entries = f.LocalColors.empty() ? s.Colors.size() : f.LocalColors.size();
            if (below(2)) f.Transparent = int(below(uint32_t(entries)));
            const uint32_t used = uint32_t(std::min<size_t>(entries, 1 + below(4)));
            f.Pixels.resize(size_t(f.W) * size_t(f.H));
            for (uint8_t& p : f.Pixels) p = uint8_t(below(used));
            s.Frames.push_back(f);
        }
        const std::vector<uint8_t> file = test::Encode(s);
        const cGIF original = test::Decode(file);
        for (const bool quick : {true, false}) {
            const std::vector<uint8_t> saved = SaveMax(original, {.PixelChoices = true, .Quick = quick});
            const cPlaybackComparison same = ComparePlaybackOfFiles(file, saved);
            if (same.Result != eResult::Same && differing++ < 3)
                ADD_FAILURE() << "document " << doc << (quick ? " quick" : "") << ": " << same.Detail;
        }
    }
    EXPECT_EQ(differing, 0u);
}

// Every sampled corpus file saved with maximum compression (the quick
// encoding, the choices on) plays as the original: the batch run would drop
// a result that does not, hiding a fault of the choices.
TEST(PixelChoices, CorpusPlaysTheSame) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    // Every other file of those the corpus tests take, for speed.
    constexpr size_t kStep = 2;
    size_t checked = 0, chosen = 0;
    for (size_t i = 0; i < files.size(); i += kStep) {
        const corpus::File& f = files[i];
        SCOPED_TRACE(f.name);
        if (f.decodesOk != "yes") continue;
        const std::vector<uint8_t> bytes = corpus::ReadBytes(f.path);
        cGIF original;
        if (!original.LoadFromStream(bytes) || original.IsDamaged()) continue;
        // The compatible tables every other file, to cover both.
        std::vector<uint8_t> saved;
        const cMaxLZWOptions max{.Compat = checked % 2 == 1, .PixelChoices = true, .Quick = true};
        if (const cStatus encoded = original.SaveToStream(saved, 1, original.FramesCount(), 0, &max); !encoded) {
            // Only what cannot be written at all (a frame without a colour
            // table) may fail.
            std::vector<uint8_t> plain;
            EXPECT_FALSE(original.SaveToStream(plain, 1, original.FramesCount(), 0)) << encoded.Text();
            continue;
        }
        const cPlaybackComparison same = ComparePlaybackOfFiles(bytes, saved);
        if (same.Result == eResult::TooLarge) continue;
        EXPECT_EQ(same.Result, eResult::Same) << same.Detail;
        ++checked;
        if (cGIFPixelChoices(original).Enabled()) ++chosen;
    }
    std::printf("%zu files compared, %zu of them with pixel choices\n", checked, chosen);
    EXPECT_GT(chosen, 0u);
}

}  // namespace
}  // namespace zopra
