// The opt-in lossy mode: every pixel of every picture a lossy result plays
// must lie within the bound of the original's at the same moment (checked
// here by playing both files as giflib decodes them, apart from our own
// player and comparison), the result must read back in giflib and in our
// reader, the bounded comparison must catch what breaks the bound, and
// nothing is lossy unless asked for.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "../oracle/Corpus.h"
#include "EngineTestUtil.h"
#include "GIFLZWDec.h"
#include "GIFLZWEncLossy.h"
#include "../Giflib.h"
#include "cBatchRun.h"
#include "cBoundedPlayback.h"
#include "mLossyRebuild.h"

namespace zopra {
namespace {

using eResult = cPlaybackComparison::eResult;
using test::FramePlan;
using test::GifPlan;

// ---- An oracle: the pictures as giflib decodes the file, composited here ----

constexpr uint32_t kNothing = 0xFF000000u;

// The canvas as it stands once a frame is drawn and before its disposal is applied, so each
// picture is complete in itself and can be compared without looking at earlier ones.
struct Picture {
    std::vector<uint32_t> Pixels;  // 0xRRGGBB, or kNothing
    uint64_t Time = 0;             // hundredths of a second it shows
};

// Every frame's picture, drawn as browsers draw it; empty when giflib cannot
// read the file.
std::vector<Picture> PlayWithGiflib(const std::vector<uint8_t>& Bytes, int& Width, int& Height) {
    // A read cursor over the bytes. giflib hands it back through UserData, and it has to outlive
    // every read, which it does because DGifSlurp finishes before this function returns.
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } src{&Bytes, 0};
    auto read = [](GifFileType* f, GifByteType* to, int n) -> int {
        auto* s = static_cast<Source*>(f->UserData);
        // Near the end this gives fewer bytes than asked for, and 0 at the end itself. giflib
        // takes a short read as an error, so a file cut off early fails to load and does not read
        // past the vector.
        const size_t k = std::min(size_t(n), s->bytes->size() - s->at);
        std::memcpy(to, s->bytes->data() + s->at, k);
        s->at += k;
        return int(k);
    };
    int err = 0;
    GifFileType* f = DGifOpen(&src, read, &err);
    std::vector<Picture> out;
    if (!f) return out;
    // A failure in any frame gives up the whole file: the caller gets an empty list, not the
    // frames that decoded before it. Width and Height then keep the values the caller gave them.
    if (DGifSlurp(f) != GIF_OK) {
        DGifCloseFile(f, &err);
        return out;
    }
    Width = f->SWidth;
    Height = f->SHeight;
    // The canvas starts as nothing at all, and the file's background colour is not used. A pixel
    // that no frame has painted stays distinct from one painted in any colour.
    std::vector<uint32_t> canvas(size_t(Width) * size_t(Height), kNothing), saved;
    for (int n = 0; n < f->ImageCount; ++n) {
        const SavedImage& im = f->SavedImages[n];
        GraphicsControlBlock gcb{};
        // A zeroed block would name index 0 as transparent. With this value set, an image without
        // a control block draws all its pixels, has no disposal and a delay of 0.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        // The last graphic control block before the image counts.
        for (int e = 0; e < im.ExtensionBlockCount; ++e)
            if (im.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE)
                DGifExtensionToGCB(im.ExtensionBlocks[e].ByteCount, im.ExtensionBlocks[e].Bytes, &gcb);
        // A frame's own colour table takes the place of the global one.
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : f->SColorMap;
        const GifImageDesc& d = im.ImageDesc;
        // The copy must be taken before the frame is drawn, since it is what disposal puts back
        // once the picture has been recorded.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                // DGifSlurp has already put interlaced rows into display order, so y counts rows
                // from the top for every frame.
                const int v = im.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                const int sx = d.Left + x, sy = d.Top + y;
                // Transparent pixels leave what earlier frames painted. Parts of the frame that
                // reach past the screen are dropped, which also keeps the canvas index in range.
                if (v == gcb.TransparentColor || sx >= Width || sy >= Height) continue;
                // An index beyond the colour table is drawn black.
                const GifColorType c = v < map->ColorCount ? map->Colors[v] : GifColorType{0, 0, 0};
                // The top byte stays 0, so no painted colour can equal kNothing.
                canvas[size_t(sy) * size_t(Width) + size_t(sx)] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        // Recorded before disposal, because disposal only affects what the next frame is drawn on.
        // Delays of 0 and 1 count as 10 hundredths and 2 counts as 2, so every picture lasts for
        // some time and the walk in WithinByGiflib moves on at each step.
        out.push_back({canvas, gcb.DelayTime < 2 ? 10u : uint64_t(gcb.DelayTime)});
        // The frame's rectangle goes back to nothing, including pixels the frame left transparent.
        // It is cut to the screen as in the drawing loop.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = d.Top; y < std::min(d.Top + d.Height, Height); ++y)
                for (int x = d.Left; x < std::min(d.Left + d.Width, Width); ++x) canvas[size_t(y) * size_t(Width) + size_t(x)] = kNothing;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = saved;
        }
    }
    DGifCloseFile(f, &err);
    return out;
}

// Whether Result plays Original within Bound on every pixel at every
// moment, as giflib decodes both; the first failure in Why.
bool WithinByGiflib(const std::vector<uint8_t>& Original, const std::vector<uint8_t>& Result, uint32_t Bound,
                    std::string& Why) {
    int wa = 0, ha = 0, wb = 0, hb = 0;
    const std::vector<Picture> a = PlayWithGiflib(Original, wa, ha), b = PlayWithGiflib(Result, wb, hb);
    // A file that loads but holds no images ends here too, so a[0] and b[0] below exist.
    if (a.empty() || b.empty()) {
        Why = "giflib cannot read a file";
        return false;
    }
    if (wa != wb || ha != hb) {
        Why = "screens differ";
        return false;
    }
    // i and j are the pictures on show in each file, leftA and leftB the time each still has to
    // run. The files need not have the same number of frames: only what shows at each moment is
    // compared.
    size_t i = 0, j = 0;
    uint64_t leftA = a[0].Time, leftB = b[0].Time, time = 0;
    while (true) {
        for (size_t p = 0; p < a[i].Pixels.size(); ++p) {
            const uint32_t x = a[i].Pixels[p], y = b[j].Pixels[p];
            // Nothing matches only nothing, whatever the bound. Two colours are compared by
            // squared distance, so one at exactly the bound passes: (3, 4, 0) against black gives
            // 9 + 16 = 25, which is within 5 * 5 but not within 4 * 4.
            const bool bad = (x == kNothing || y == kNothing) ? x != y : ColourDistance2(x, y) > Bound * Bound;
            if (bad) {
                Why = "at " + std::to_string(time) + ": pixel " + std::to_string(p) + " shows " + std::to_string(y) +
                      " for " + std::to_string(x);
                return false;
            }
        }
        // Go to the next moment at which either file changes its picture. With A showing 10 and 10
        // and B showing 20, the first step is 10: A moves to its second picture while B keeps its
        // first with 10 left, and the two are compared next.
        const uint64_t step = std::min(leftA, leftB);
        time += step;
        leftA -= step;
        leftB -= step;
        // The index moves on only when its picture has run out, and may reach the end here, in
        // which case no new time is loaded.
        if (leftA == 0 && ++i < a.size()) leftA = a[i].Time;
        if (leftB == 0 && ++j < b.size()) leftB = b[j].Time;
        if (i == a.size() || j == b.size()) break;
    }
    // The loop ends as soon as one file runs out. Equal lengths bring both to their end in the
    // same step, so an index still short of its end means one file plays longer.
    if (i != a.size() || j != b.size()) {
        Why = "the animations last differently";
        return false;
    }
    return true;
}

// ---- Random small animations ----

// An animation of a few frames over colours that lie close together (so
// that the bound has choices to make), with transparency, every disposal,
// odd delays and interlacing.
GifPlan RandomAnimation(uint32_t Seed) {
    // The seed fixes the whole animation. The numbers are taken straight from the generator by
    // remainder, so a failing seed gives the same animation with any standard library.
    std::mt19937 rng(Seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    GifPlan s;
    s.W = uint16_t(4 + pick(37));
    s.H = uint16_t(4 + pick(29));
    // Pixels use 2 to 31 values while the table is filled up to a power of two: 9 used values make
    // 16 entries, the last 7 of which no pixel names.
    const int used = 2 + pick(30);
    int entries = 2;
    while (entries < used) entries *= 2;
    s.Colors.clear();
    // Red lies within base - 8 to base + 47 and green within base to base + 39, both clamped to a
    // byte. The third channel ranges freely, so pairs of colours fall on both sides of the smaller
    // bounds.
    const int base = pick(200);
    for (int i = 0; i < entries; ++i) {
        const int r = std::clamp(base + pick(56) - 8, 0, 255), g = std::clamp(base + pick(40), 0, 255);
        s.Colors.push_back(uint32_t(r) | uint32_t(g) << 8 | uint32_t(pick(256)) << 16);
    }
    const int frames = 1 + pick(6);
    for (int n = 0; n < frames; ++n) {
        FramePlan f;
        f.W = 1 + pick(s.W);
        f.H = 1 + pick(s.H);
        // The offset is picked from the room the frame's size leaves, so a frame never reaches
        // past the screen.
        f.X = uint16_t(pick(s.W - f.W + 1));
        f.Y = uint16_t(pick(s.H - f.H + 1));
        // Each picked value repeats up to this many times, cut off at the last pixel, so Pixels
        // holds exactly W * H values.
        const int runs = 1 + pick(6);
        for (int32_t k = 0; k < f.W * f.H;) {
            const auto v = uint8_t(pick(used));
            for (int r = 0; r < runs && k < f.W * f.H; ++r, ++k) f.Pixels.push_back(v);
        }
        // 0 and 1 are the delays that PlayWithGiflib shows for 10 hundredths, and 2 is the
        // shortest it takes as written.
        f.Delay = uint16_t(std::array<int, 5>{0, 1, 2, 5, 10}[size_t(pick(5))]);
        f.Disposal = uint8_t(pick(4));
        // The index comes from the values pixels may use, so the transparent one can really occur
        // in the frame.
        if (pick(3) == 0) f.Transparent = pick(used);
        f.Interlaced = pick(5) == 0;
        s.Frames.push_back(f);
    }
    s.Loops = uint16_t(pick(3));
    return s;
}

// The checks every lossy result must pass.
void CheckLossy(const std::vector<uint8_t>& Original, const std::vector<uint8_t>& Result, uint32_t Bound) {
    // Two separate judgements on the same pair: the engine's own comparison, then the playback
    // through giflib. A mistake shared by encoder and comparison would still show up in the
    // second.
    const cPlaybackComparison within = ComparePlaybackOfFilesWithin(Original, Result, Bound);
    EXPECT_EQ(within.Result, eResult::Same) << within.Detail;
    std::string why;
    EXPECT_TRUE(WithinByGiflib(Original, Result, Bound, why)) << why;
    cGIF back;
    // An ASSERT in a helper leaves only the helper, so the calling test goes on with its next
    // case.
    ASSERT_EQ(back.LoadFromStream(Result).Text(), "");
    EXPECT_FALSE(back.IsDamaged()) << back.DamageReason();
    // Both readers must find the same number of frames in the result. That number is not held
    // against the original's, since pictures may be joined.
    EXPECT_EQ(test::GiflibFrames(Result).size(), size_t(back.FramesCount()));
}

TEST(Lossy, RandomAnimationsStayWithinTheBound) {
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        const std::vector<uint8_t> original = test::Encode(RandomAnimation(seed));
        const cGIF doc = test::Decode(original);
        for (const uint32_t bound : {1u, 6u, 25u, 90u, 300u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", bound " + std::to_string(bound));
            cLossyOptions o;
            o.Bound = bound;
            // Compat follows multiples of 4 and interlacing is left on for multiples of 3, so all
            // four combinations come up: seed 12 has both, seed 4 compat alone, seed 3 interlacing
            // alone and seed 1 neither.
            o.Compat = seed % 4 == 0;
            o.DisableInterlacing = seed % 3 != 0;
            std::vector<uint8_t> out;
            ASSERT_TRUE(EncodeLossy(doc, o, out));
            CheckLossy(original, out, bound);
        }
    }
}

// The encoder alone: every value it writes is one the pixel allows, and the
// stream decodes to exactly the values it says it wrote, across table
// fills and clears.
TEST(Lossy, EncoderWritesOnlyAllowedValues) {
    std::mt19937 rng(7);
    for (const int m : {2, 5, 8}) {
        const int32_t width = 173, height = 97;
        const size_t count = size_t(width) * size_t(height);
        const uint32_t values = 1u << m;
        // Classes: each allows a random set of values (its own at least).
        const size_t classes = 40;
        // Four 64-bit words make one bit per palette index for each class. Value 70 of class 3 is
        // bit 6 of word 4 * 3 + 1 = 13. Class 0 stays empty, and no pixel below uses it.
        std::vector<uint64_t> allowed(4 * classes, 0);
        for (size_t c = 1; c < classes; ++c)
            for (uint32_t v = 0; v < values; ++v)
                if (v == c % (values - 1) || rng() % 5 == 0) allowed[4 * c + v / 64] |= uint64_t(1) << (v % 64);
        std::vector<uint16_t> words(count);
        for (size_t i = 0; i < count; ++i) {
            // The low 15 bits hold the class, 1 to 39, and a flag above them says that the pixel
            // may also be left transparent. About a quarter of the pixels carry the flag.
            words[i] = uint16_t(1 + (i / (1 + rng() % 3)) % (classes - 1));
            if (rng() % 4 == 0) words[i] |= cLZWEncoderLossy::kTransparentAllowed;
        }
        // One grey for all classes and an all-black palette put every value at the same distance
        // from every class, so colour gives no ground to prefer one allowed value over another.
        std::vector<uint32_t> colours(classes, 0x808080);
        std::array<uint32_t, 256> palette{};
        for (const bool compat : {false, true}) {
            SCOPED_TRACE("code size " + std::to_string(m) + (compat ? ", compat" : ""));
            cLZWEncoderLossy encoder(compat);
            cLZWEncoderLossy::cFrame frame;
            frame.Pixels = words;
            frame.Allowed = allowed;
            frame.ClassColour = colours;
            frame.Palette = &palette;
            // The highest value is the transparent one. Each class's own value is a remainder by
            // values - 1 and so never falls on it.
            frame.Transparent = int(values - 1);
            std::vector<uint8_t> data, chosen;
            ASSERT_TRUE(encoder.EncodeFrame(data, chosen, frame, m));
            // The choices are used: each class held to one value codes longer.
            std::vector<uint64_t> strict(allowed.size(), 0);
            // The same remainder as in the random sets, so the strict set holds just the value
            // each class was sure to have, and is a subset of the full one.
            for (size_t c = 1; c < classes; ++c) strict[4 * c + (c % (values - 1)) / 64] |= uint64_t(1) << ((c % (values - 1)) % 64);
            cLZWEncoderLossy::cFrame held = frame;
            held.Allowed = strict;
            std::vector<uint8_t> heldData, heldChosen;
            ASSERT_TRUE(encoder.EncodeFrame(heldData, heldChosen, held, m));
            // At least a tenth must be saved: if the held frame takes 10000 bytes, the free one
            // must take fewer than 9000.
            EXPECT_LT(data.size() * 10, heldData.size() * 9);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t v = chosen[i];
                // A pixel written as transparent is judged by its flag alone, even if the random
                // set of its class happens to include that index. Any other value must have its
                // bit set in the class's words.
                const bool ok = int(v) == frame.Transparent
                                    ? (words[i] & cLZWEncoderLossy::kTransparentAllowed) != 0
                                    : (allowed[4 * (words[i] & 0x7FFF) + v / 64] >> (v % 64) & 1) != 0;
                ASSERT_TRUE(ok) << "pixel " << i << " value " << v;
            }
            // The decoder takes the codes without their sub-blocks.
            std::vector<uint8_t> packed;
            // Each sub-block is a length byte followed by that many bytes, so the next starts at
            // length + 1. A terminator of length 0 adds nothing and moves on by one.
            for (size_t at = 0; at < data.size(); at += size_t(data[at]) + 1)
                packed.insert(packed.end(), data.begin() + std::ptrdiff_t(at + 1), data.begin() + std::ptrdiff_t(at + 1 + data[at]));
            cDib dib;
            ASSERT_TRUE(dib.Create(width, height, 8));
            cLZWDecoder decoder;
            ASSERT_EQ(decoder.DecodeLZW(dib, false, uint8_t(m), packed), eError::None);
            for (int32_t y = 0; y < height; ++y)
                ASSERT_TRUE(std::equal(dib.Row(y), dib.Row(y) + width, chosen.begin() + std::ptrdiff_t(size_t(y) * size_t(width))))
                    << "row " << y;
        }
    }
}

// ---- The bounded comparison ----

TEST(Lossy, BoundedComparisonCatchesWhatBreaksTheBound) {
    // Colours: 0 black, 1 (3, 4, 0) at distance 5 from black, 2 white.
    GifPlan base{.W = 4, .H = 4};
    // Red is the lowest byte here, the reverse of the oracle's 0xRRGGBB: 0x000403 is red 3 and
    // green 4, and 0x0000FF is pure red. Index 3 is painted nowhere in the base, which leaves it
    // free to serve as transparent.
    base.Colors = {0x000000, 0x000403, 0xFFFFFF, 0x0000FF};
    base.Frames = {{.W = 4, .H = 4, .Fill = 0}, {.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 2}};
    const std::vector<uint8_t> original = test::Encode(base);
    struct Case {
        const char* name;
        std::function<void(GifPlan&)> change;
        uint32_t bound;
        eResult expected;
    };
    // Black to white is a distance of about 441.7, so a bound of 400 forgives nearly any colour
    // change. The cases that use it must therefore fail for missing paint, time or loop count.
    const Case cases[] = {
        {"the same file", [](GifPlan&) {}, 1, eResult::Same},
        {"a pixel at exactly the bound", [](GifPlan& p) { p.Frames[0].Pixels.assign(16, 0), p.Frames[0].Pixels[5] = 1; }, 5,
         eResult::Same},
        {"a pixel past the bound", [](GifPlan& p) { p.Frames[0].Pixels.assign(16, 0), p.Frames[0].Pixels[5] = 1; }, 4,
         eResult::Different},
        {"nothing where a colour showed",
         [](GifPlan& p) { p.Frames[0].Pixels.assign(16, 0), p.Frames[0].Pixels[0] = 3, p.Frames[0].Transparent = 3; }, 400,
         eResult::Different},
        {"a picture left out, its time given to the one before",
         [](GifPlan& p) { p.Frames = {{.W = 4, .H = 4, .Fill = 1, .Delay = 20}}; }, 5, eResult::Different},
        {"a picture shown longer", [](GifPlan& p) { p.Frames[1].Delay = 11; }, 400, eResult::Different},
        {"another loop count", [](GifPlan& p) { p.Loops = 2; }, 400, eResult::Different},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that changes do not add up from one to the next.
        GifPlan p = base;
        c.change(p);
        const cPlaybackComparison r = ComparePlaybackOfFilesWithin(original, test::Encode(p), c.bound);
        EXPECT_EQ(r.Result, c.expected) << r.Detail;
    }
    // Joined pictures within the bound of both: the same on the time line.
    GifPlan twoNear{.W = 4, .H = 4};
    twoNear.Colors = base.Colors;
    twoNear.Frames = {{.W = 4, .H = 4, .Fill = 0, .Delay = 10}, {.W = 4, .H = 4, .Fill = 1, .Delay = 10}};
    GifPlan joined = twoNear;
    joined.Frames = {{.W = 4, .H = 4, .Fill = 0, .Delay = 20}};
    // For the first 10 hundredths both show black. For the next 10 one shows (3, 4, 0) and the
    // other still black, at distance 5, so the joined file passes at 5 and fails at 4.
    EXPECT_EQ(ComparePlaybackOfFilesWithin(test::Encode(twoNear), test::Encode(joined), 5).Result, eResult::Same);
    EXPECT_EQ(ComparePlaybackOfFilesWithin(test::Encode(twoNear), test::Encode(joined), 4).Result, eResult::Different);
}

// ---- Corpus files ----

TEST(Lossy, CorpusStaysWithinTheBound) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    constexpr uint32_t kBounds[] = {3, 24, 90};
    size_t encoded = 0;
    uint64_t before = 0, after = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const corpus::File& f = files[i];
        const std::vector<uint8_t> bytes = corpus::ReadBytes(f.path);
        cGIF original;
        if (!original.LoadFromStream(bytes) || original.IsDamaged() || original.HasPixelsBeyondColorTables()) continue;
        // Each file at one bound, every eighth at all three.
        for (size_t k = 0; k < 3; ++k) {
            // File 5 gets only k = 2, the bound 90, while file 16 is a multiple of 8 and gets all
            // three.
            if (i % 8 != 0 && k != i % 3) continue;
            const uint32_t bound = kBounds[k];
            SCOPED_TRACE(f.name + ", bound " + std::to_string(bound));
            cLossyOptions o;
            o.Bound = bound;
            std::vector<uint8_t> out;
            // An encoder that declines a file is no failure here. The count of encodings checked
            // after the loop keeps the test from passing when it declined them all.
            if (!EncodeLossy(original, o, out)) continue;
            ++encoded;
            before += bytes.size();
            after += out.size();
            const cPlaybackComparison within = ComparePlaybackOfFilesWithin(bytes, out, bound);
            // Weaker than the check in CheckLossy: only a result of Different fails, not every
            // result other than Same.
            EXPECT_NE(within.Result, eResult::Different) << within.Detail;
            EXPECT_FALSE(test::GiflibFrames(out).empty());
            std::string why;
            // The oracle holds a full canvas of four bytes a pixel for every frame of both files,
            // so larger files are left to the engine's comparison.
            if (bytes.size() < 200000 && !WithinByGiflib(bytes, out, bound, why)) ADD_FAILURE() << why;
        }
    }
    EXPECT_GT(encoded, 0u);
    std::printf("%zu lossy encodings: %llu bytes to %llu\n", encoded, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after));
}

// A lossy run whose result plays exactly as its original (the bound let
// every pixel stay) does not call it lossy; one whose colours moved does.
TEST(Lossy, OnlyResultsThatChangedAreMarkedLossy) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    int checked = 0;
    for (const corpus::File& f : files) {
        // Two files picked by name. The slash in the second keeps out names that merely end in
        // animation.gif.
        if (f.name.find("ajax-loader.gif") == std::string::npos && f.name.find("/animation.gif") == std::string::npos)
            continue;
        SCOPED_TRACE(f.name);
        test::TempDir tmp;
        const std::vector<uint8_t> bytes = corpus::ReadBytes(f.path);
        test::WriteBytes(tmp / "x.gif", bytes);
        cBatchRun run({.LossyBound = 20, .TargetFolder = tmp / "out"});
        std::filesystem::create_directories(tmp / "out");
        const cFileResult r = run.Run({{tmp / "x.gif", {}}})[0];
        // Without an optimized result there is nothing to compare with the original. The count
        // below requires at least one file to get past this point.
        if (r.Outcome != eFileOutcome::Optimized) continue;
        ++checked;
        // The exact comparison, without a bound, decides what the flag ought to be.
        const bool exact = ComparePlaybackOfFiles(bytes, test::ReadBytes(tmp / "out/x.gif")).Result == eResult::Same;
        EXPECT_EQ(r.Lossy, !exact);
    }
    EXPECT_GT(checked, 0);
}

// ---- Nothing is lossy unless asked for ----

// A video-like animation: noisy frames over colours a few levels apart,
// which the lossy mode shrinks and the lossless methods cannot.
std::vector<uint8_t> VideoLike() {
    GifPlan s{.W = 48, .H = 32};
    s.Colors.clear();
    // 64 greys, 3 levels apart in each channel, so neighbours lie about 5.2 apart and next
    // neighbours about 10.4. A bound of 12 reaches two steps either way, a bound of 10 only one.
    for (int i = 0; i < 64; ++i) s.Colors.push_back(uint32_t(i * 3) * 0x010101u);
    std::mt19937 rng(3);
    for (int n = 0; n < 6; ++n) {
        FramePlan f{.W = 48, .H = 32};
        // A ramp that moves one pixel to the left with each frame, with noise of -1, 0 or 1 on
        // top. At x = 0 in the first frame the sum can be -1, which the clamp makes 0.
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 48; ++x) f.Pixels.push_back(uint8_t(std::clamp(int(x + n) + int(rng() % 3) - 1, 0, 63)));
        s.Frames.push_back(f);
    }
    return test::Encode(s);
}

TEST(Lossy, NothingIsLossyUnlessAsked) {
    const std::vector<uint8_t> original = VideoLike();
    test::TempDir tmp;
    test::WriteBytes(tmp / "in/video.gif", original);
    // The options come by value, so setting the target folder leaves the caller's copy alone. Each
    // run writes to its own folder and cannot overwrite another's result.
    auto run = [&](cBatchOptions o, const char* out) {
        o.TargetFolder = tmp / out;
        std::filesystem::create_directories(o.TargetFolder);
        cBatchRun batch(o);
        const std::vector<cFileResult> r = batch.Run({{tmp / "in/video.gif", "video.gif"}});
        EXPECT_EQ(r.size(), 1u);
        return r.front();
    };
    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing, UseBest, UseMaximum}) {
        SCOPED_TRACE("method " + std::to_string(method));
        cBatchOptions o;
        o.Optimize.Method = method;
        const std::string out = "lossless" + std::to_string(method);
        const cFileResult r = run(o, out.c_str());
        EXPECT_FALSE(r.Lossy);
        if (r.Outcome == eFileOutcome::Optimized) {
            const cPlaybackComparison same = ComparePlaybackOfFiles(original, test::ReadBytes(tmp / out / "video.gif"));
            EXPECT_EQ(same.Result, eResult::Same) << same.Detail;
        }
        // The same options are used again, so the two runs differ only in the bound and in whether
        // the run verifies its result.
        o.LossyBound = 12;
        o.Verify = method != UseBest;  // checked against the bound even so
        const std::string lossyOut = "lossy" + std::to_string(method);
        const cFileResult l = run(o, lossyOut.c_str());
        ASSERT_EQ(l.Outcome, eFileOutcome::Optimized) << l.Reason << l.Detail;
        EXPECT_TRUE(l.Lossy);
        // The lossy file must beat the smallest lossless outcome for this method, which is the
        // original's own size when the lossless run kept nothing.
        EXPECT_LT(l.OptimizedSize, r.Outcome == eFileOutcome::Optimized ? r.OptimizedSize : original.size());
        CheckLossy(original, test::ReadBytes(tmp / lossyOut / "video.gif"), 12);
    }
}

TEST(Lossy, CliOptionAndReport) {
    if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    test::TempDir tmp;
    const std::vector<uint8_t> original = VideoLike();
    test::WriteBytes(tmp / "in/video.gif", original);
    std::filesystem::create_directories(tmp / "out");
    auto optimize = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "optimize");
        return test::RunProgram(test::CliPath(), args, {.workDir = tmp.Path()});
    };
    // Only plain digits: a sign, a space or a leading zero may mean
    // something else to whoever wrote it.
    for (const char* bad : {"0", "443", "-3", "x", "2.5", " 10", "+10", "010", "10 "}) {
        // No two 8-bit colours are further apart than about 441.7, so 443 is beyond any distance a
        // pixel could move. Each of these values must end the program with code 2.
        const auto r = optimize({"--lossy", bad, "--out", "out", "in"});
        EXPECT_EQ(r.exitCode, 2) << bad << ": " << r.out;
    }
    auto lossless = optimize({"--method", "max", "--dry-run", "--out", "out", "in"});
    EXPECT_EQ(lossless.exitCode, 0) << lossless.out;
    EXPECT_EQ(lossless.out.find("lossy"), std::string::npos) << lossless.out;
    // The value joined with an equals sign, where the loop above gives it as a separate argument.
    auto lossy = optimize({"--lossy=10", "--out", "out", "in"});
    EXPECT_EQ(lossy.exitCode, 0) << lossy.out;
    EXPECT_NE(lossy.out.find("%  lossy"), std::string::npos) << lossy.out;
    // The file written by the program goes through the same checks as results made in this
    // process, at the bound given on the command line.
    CheckLossy(original, test::ReadBytes(tmp / "out/video.gif"), 10);
    const auto help = test::RunProgram(test::CliPath(), {"--help"}, {});
    EXPECT_NE(help.out.find("--lossy E"), std::string::npos);
    EXPECT_NE(help.out.find("Euclidean"), std::string::npos);
}

}  // namespace
}  // namespace zopra
