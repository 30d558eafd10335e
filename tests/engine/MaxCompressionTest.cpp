// "Use maximum compression": the searching LZW encoder, whose streams must
// decode to the same pixels in our decoder and in giflib, the places where
// each of its choices wins, and the batch method over the corpus, which must
// never be larger than "Use best" and always play the same.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "../oracle/Corpus.h"
#include "EngineTestUtil.h"
#include "../Giflib.h"
#include "GIFLZWDec.h"
#include "GIFLZWEnc.h"
#include "GIFLZWEncMax.h"
#include "cBatchRun.h"

namespace zopra {
namespace {

using test::GiflibPixels;

using eFullTable = cLZWEncoderMax::eFullTable;
constexpr eFullTable kPolicies[] = {eFullTable::ClearAtOnce, eFullTable::ClearWhenWorse, eFullTable::Keep,
                                    eFullTable::ClearOnWindow};

// Pixels of a w x h frame: random over `colors` values from `base`, each
// repeated in runs of `run`.
std::vector<uint8_t> Noise(size_t count, int colors, uint32_t seed, int base = 0, int run = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count;) {
        const auto p = uint8_t(base + int(rng() % uint32_t(colors)));
        for (int k = 0; k < run && i < count; ++k) v[i++] = p;
    }
    return v;
}

// Sub-blocks, with the terminator.
std::vector<uint8_t> Blocks(const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
    return out;
}

// A one-frame GIF of width x rows around an image's data (minimum code size
// m, a 256-entry grey table).
std::vector<uint8_t> WrapGif(int32_t width, int32_t rows, int m, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> g{'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int32_t v) {
        g.push_back(uint8_t(v));
        g.push_back(uint8_t(v >> 8));
    };
    put16(width);
    put16(rows);
    g.insert(g.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) g.insert(g.end(), 3, uint8_t(i));
    g.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(rows);
    g.push_back(0);
    g.push_back(uint8_t(m));
    g.insert(g.end(), blocks.begin(), blocks.end());
    g.push_back(0x3B);
    return g;
}

// Our decoder's pixels of a stream (one row of Count pixels).
std::vector<uint8_t> OurPixels(const std::vector<uint8_t>& packed, size_t count, int m) {
    cDib d;
    d.Create(int32_t(count), 1, 8);
    cLZWDecoder dec;
    EXPECT_EQ(dec.DecodeLZW(d, false, uint8_t(m), packed), eError::None);
    return {d.Row(0), d.Row(0) + count};
}

std::vector<uint8_t> Packed(std::span<const uint8_t> pixels, int m, eFullTable policy, bool compat = false) {
    std::vector<uint8_t> out;
    cLZWEncoderMax(cMaxLZWOptions{compat}).EncodeStream(out, pixels, m, policy);
    return out;
}

TEST(MaxEncoder, EveryPolicyDecodesInOursAndGiflib) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pixels;
        int m;
    } cases[] = {
        {"one pixel", {3}, 2},
        {"two colours, fills the table", Noise(200000, 2, 1), 2},
        {"four colours in runs", Noise(120000, 4, 2, 0, 5), 2},
        {"zeros with sparse other values", Noise(90000, 3, 3, 0, 40), 2},
        {"all 256 values", Noise(70000, 256, 4), 8},
        {"16 colours, a late change of statistics", [] {
             auto v = Noise(60000, 8, 5);
             auto w = Noise(60000, 8, 6, 8);
             v.insert(v.end(), w.begin(), w.end());
             return v;
         }(), 4},
    };
    for (const Case& c : cases) {
        // Rows of 500 pixels for giflib, which wants a rectangle.
        const size_t width = std::min<size_t>(c.pixels.size(), 500);
        std::vector<uint8_t> pixels = c.pixels;
        pixels.resize((pixels.size() + width - 1) / width * width, 0);
        for (const bool compat : {false, true})
            for (const eFullTable policy : kPolicies) {
                SCOPED_TRACE(std::string(c.name) + " policy " + std::to_string(int(policy)) + (compat ? " compat" : ""));
                const std::vector<uint8_t> packed = Packed(pixels, c.m, policy, compat);
                EXPECT_EQ(OurPixels(packed, pixels.size(), c.m), pixels);
                const auto gif = WrapGif(int32_t(width), int32_t(pixels.size() / width), c.m, Blocks(packed));
                EXPECT_EQ(GiflibPixels(gif), pixels);
            }
        SCOPED_TRACE(std::string(c.name) + " optimal clears");
        std::vector<uint8_t> placed;
        if (cLZWEncoderMax().EncodeOptimalClears(placed, pixels, c.m)) {
            EXPECT_EQ(OurPixels(placed, pixels.size(), c.m), pixels);
            EXPECT_EQ(GiflibPixels(WrapGif(int32_t(width), int32_t(pixels.size() / width), c.m, Blocks(placed))), pixels);
        }
    }
}

TEST(MaxEncoder, EachChoiceWinsWhereItShould) {
    // Repeating a block of noise: the strings learnt before the table fills
    // keep matching, so keeping the full table beats clearing it.
    std::vector<uint8_t> repeated;
    const auto block = Noise(30000, 4, 7);
    for (int k = 0; k < 6; ++k) repeated.insert(repeated.end(), block.begin(), block.end());
    EXPECT_LT(Packed(repeated, 2, eFullTable::Keep).size(), Packed(repeated, 2, eFullTable::ClearAtOnce).size());

    // Statistics that change after the table filled: the strings of the
    // first colours are dead weight, and a clear once the codes get short
    // beats keeping them.
    auto changing = Noise(40000, 4, 8);
    const auto later = Noise(200000, 4, 9, 4, 3);
    changing.insert(changing.end(), later.begin(), later.end());
    const size_t keep = Packed(changing, 3, eFullTable::Keep).size();
    EXPECT_LT(Packed(changing, 3, eFullTable::ClearOnWindow).size(), keep);
    EXPECT_LT(Packed(changing, 3, eFullTable::ClearWhenWorse).size(), keep);
    // Where the change comes later, clears placed by dynamic programming
    // beat every fixed rule.
    auto shifting = Noise(60000, 4, 8);
    const auto shifted = Noise(60000, 4, 9, 4, 3);
    shifting.insert(shifting.end(), shifted.begin(), shifted.end());
    std::vector<uint8_t> placed;
    ASSERT_TRUE(cLZWEncoderMax().EncodeOptimalClears(placed, shifting, 3));
    for (const eFullTable policy : kPolicies) EXPECT_LT(placed.size(), Packed(shifting, 3, policy).size()) << int(policy);
    // A frame whose table never fills gains nothing from a clear.
    EXPECT_FALSE(cLZWEncoderMax().EncodeOptimalClears(placed, Noise(3000, 4, 12), 2));

    // The exact string table against the fixed hash with its probe rule, at
    // the same code size and with the table cleared when full: in noise
    // that is half zeros the probe rule, which stops at the string "0 0" as
    // if its slot were empty, enters strings twice.
    std::mt19937 rng(3);
    std::vector<uint8_t> zeros(500 * 500);
    for (uint8_t& p : zeros) {
        p = uint8_t(rng() % 64);
        if (rng() % 2) p = 0;
    }
    cDib d;
    d.Create(500, 500, 8);
    for (int32_t y = 0; y < 500; ++y) std::memcpy(d.Row(y), zeros.data() + size_t(y) * 500, 500);
    std::vector<uint8_t> fixed;
    cLZWEncoder().EncodeLZW(fixed, d, 7, false);
    size_t fixedData = 0;
    for (size_t at = 0; at < fixed.size(); at += size_t(fixed[at]) + 1) fixedData += fixed[at];
    EXPECT_LT(Packed(zeros, 6, eFullTable::ClearAtOnce).size(), fixedData);
}

// A one-frame document with a 256-entry palette whose pixels use only the
// first `used` entries.
cGIF WidePaletteFrame(int used) {
    test::GifPlan s{.W = 64, .H = 64};
    s.Colors.clear();
    for (int i = 0; i < 256; ++i) s.Colors.push_back(uint32_t(i) * 0x010101u);
    const auto px = Noise(64 * 64, used, 11);
    s.Frames = {{.W = 64, .H = 64, .Pixels = px}};
    return test::Decode(test::Encode(s));
}

TEST(MaxWriter, CodeSizeFollowsTheHighestPixelAndPlaysTheSame) {
    struct Case {
        int used;
        int minCodeSize;
    } cases[] = {{2, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {256, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        const cGIF g = WidePaletteFrame(c.used);
        std::vector<uint8_t> plain, packed;
        const cMaxLZWOptions max{};
        ASSERT_TRUE(g.SaveToStream(plain, 1, 1, 0));
        ASSERT_TRUE(g.SaveToStream(packed, 1, 1, 0, &max));
        // Header, screen, 768-byte table, loop block, control block, image
        // descriptor: the minimum code size follows.
        const size_t at = 6 + 7 + 768 + 19 + 8 + 10;
        ASSERT_GT(packed.size(), at);
        EXPECT_EQ(packed[at], c.minCodeSize);
        EXPECT_LE(packed.size(), plain.size());
        if (c.used < 128) {
            EXPECT_LT(packed.size(), plain.size());
        }
        const cGIF back = test::Decode(packed);
        EXPECT_EQ(ComparePlayback(g, back).Result, cPlaybackComparison::eResult::Same);
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < 64; ++y) pixels.insert(pixels.end(), g.FrameDIBXOR(1).Row(y), g.FrameDIBXOR(1).Row(y) + 64);
        EXPECT_EQ(GiflibPixels(packed), pixels);
    }
}

TEST(MaxWriter, ControlBlockOnlyWhereItSaysSomething) {
    struct Case {
        const char* name;
        uint16_t delay;
        int transparent;
        uint8_t disposal;
        bool written;
    } cases[] = {
        {"nothing to say", 0, -1, 0, false},
        {"a delay", 5, -1, 0, true},
        {"a transparent index", 0, 1, 0, true},
        {"a disposal", 0, -1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GifPlan s{.W = 8, .H = 8};
        s.Frames = {{.W = 8, .H = 8, .Fill = 2, .Transparent = c.transparent, .Disposal = c.disposal, .Delay = c.delay},
                    {.W = 4, .H = 4, .Fill = 3, .Delay = c.delay}};
        const cGIF g = test::Decode(test::Encode(s));
        std::vector<uint8_t> packed;
        const cMaxLZWOptions max{};
        ASSERT_TRUE(g.SaveToStream(packed, 1, 2, 0, &max));
        const uint8_t gce[] = {0x21, 0xF9};
        const bool found = std::search(packed.begin(), packed.end(), gce, gce + 2) != packed.end();
        EXPECT_EQ(found, c.written);
        EXPECT_EQ(ComparePlayback(g, test::Decode(packed)).Result, cPlaybackComparison::eResult::Same);
    }
}

TEST(MaxMethod, CommandLineOffersItWithTheCompatibleTables) {
    if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
    test::TempDir tmp;
    const std::vector<uint8_t> anim = test::Encode(test::Shrinkable());
    test::WriteBytes(tmp / "in/anim.gif", anim);
    std::filesystem::create_directories(tmp / "out");
    for (const bool compat : {false, true}) {
        std::vector<std::string> args{"optimize", "--method", "max", "--out", "out", "in/anim.gif"};
        if (compat) args.push_back("--lzw-compat");
        const test::ProgramRun r = test::RunProgram(test::CliPath(), args, {.workDir = tmp.Path()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::vector<uint8_t> result = test::ReadBytes(tmp / "out/anim.gif");
        EXPECT_LT(result.size(), anim.size());
        EXPECT_EQ(ComparePlayback(test::Decode(anim), test::Decode(result)).Result, cPlaybackComparison::eResult::Same);
    }
    const test::ProgramRun help = test::RunProgram(test::CliPath(), {"--help"}, {.workDir = tmp.Path()});
    EXPECT_NE(help.out.find("--lzw-compat"), std::string::npos) << help.out;
}

// A method whose document plays differently (a fault of its passes, made
// here on purpose: all frames but the first dropped, which also makes it
// the smallest candidate): the verified run keeps the next that plays the
// same, however many documents it made again for the searching encoder.
TEST(MaxMethod, ACandidateThatPlaysDifferentlyLeavesTheNextThatPlaysTheSame) {
    const std::vector<uint8_t> file = test::Encode(test::Shrinkable());
    test::TempDir tmp;
    test::WriteBytes(tmp / "in/anim.gif", file);
    std::filesystem::create_directories(tmp / "out");
    cBatchOptions o;
    o.TargetFolder = tmp / "out";
    o.Optimize.Method = UseMaximum;
    cBatchRun run(o);
    int cut = 0;
    run.Pipeline([&cut](cGIF& g, const OptimizeOptions& options, iProgress& progress) -> cStatus {
        if (cStatus optimized = OptimizeDocument(g, options, progress); !optimized) return optimized;
        if (options.Method != FrameDifferencing) return {};
        ++cut;
        while (g.FramesCount() > 1) g.FrameRemove(g.FramesCount());
        return {};
    });
    const cFileResult r = run.Run({{tmp / "in/anim.gif", "anim.gif"}})[0];
    EXPECT_GE(cut, 1);
    ASSERT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason << ": " << r.Detail;
    const std::vector<uint8_t> kept = test::ReadBytes(tmp / "out/anim.gif");
    EXPECT_LT(kept.size(), file.size());
    EXPECT_EQ(ComparePlaybackOfFiles(file, kept).Result, cPlaybackComparison::eResult::Same);
}

// The batch run on every corpus file (sampled as the corpus tests are):
// "Use maximum compression" keeps a result whenever "Use best" does, never
// a larger one, and only results that play the same (the run verifies).
TEST(MaxMethod, CorpusNeverLargerThanBest) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    test::TempDir out;
    std::vector<cBatchFile> batch;
    for (size_t i = 0; i < files.size(); ++i)
        batch.push_back({files[i].path, std::to_string(i) + ".gif"});
    cBatchOptions o;
    o.TargetFolder = out.Path();
    o.DryRun = true;
    o.Jobs = 2;
    o.Optimize.Method = UseBest;
    const auto best = cBatchRun(o).Run(batch);
    o.Optimize.Method = UseMaximum;
    const auto max = cBatchRun(o).Run(batch);
    uint64_t bestTotal = 0, maxTotal = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        if (best[i].Outcome == eFileOutcome::Failed) continue;
        ASSERT_NE(max[i].Outcome, eFileOutcome::Failed) << max[i].Reason << ": " << max[i].Detail;
        const uint64_t b = best[i].Outcome == eFileOutcome::Optimized ? best[i].OptimizedSize : best[i].OriginalSize;
        const uint64_t m = max[i].Outcome == eFileOutcome::Optimized ? max[i].OptimizedSize : max[i].OriginalSize;
        EXPECT_LE(m, b);
        bestTotal += b;
        maxTotal += m;
    }
    std::printf("%zu files: best %llu bytes, max %llu bytes (%.4f)\n", files.size(),
                static_cast<unsigned long long>(bestTotal), static_cast<unsigned long long>(maxTotal),
                bestTotal ? double(maxTotal) / double(bestTotal) : 1.0);
}

}  // namespace
}  // namespace zopra
