// Rebuilding an animation from its played pictures, for "Use maximum
// compression": every rebuilt document must play as its original in every
// browser reading, with both encoders, and read back undamaged; files whose
// playing is not the same everywhere are left alone.
#include <gtest/gtest.h>

#include <functional>

#include "../oracle/Corpus.h"
#include "EngineTestUtil.h"
#include "GIFLZWEncMax.h"
#include "GIFMeasure.h"
#include "cGIFPlayer.h"
#include "mCanvasRebuild.h"

namespace zopra {
namespace {

using eResult = cPlaybackComparison::eResult;

// The document rebuilt from File, after checking that its plain and its
// searched encodings both play as File and read back undamaged.
cGIF RebuildChecked(const std::vector<uint8_t>& File) {
    const cGIF original = test::Decode(File);
    cGIF rebuilt;
    EXPECT_TRUE(RebuildFromCanvases(original, rebuilt));
    EXPECT_TRUE(MayRebuildFromFile(File, MeasureGIF(File, original.MaxPixels())));
    // Playing the file as it is read makes the same document.
    cGIF streamed;
    EXPECT_TRUE(RebuildFromFile(File, original.FramesCount(), streamed));
    std::vector<uint8_t> fromDocument, fromFile;
    EXPECT_TRUE(rebuilt.SaveToStream(fromDocument, 1, rebuilt.FramesCount(), 0));
    EXPECT_TRUE(streamed.SaveToStream(fromFile, 1, streamed.FramesCount(), 0));
    EXPECT_EQ(fromFile, fromDocument);
    const cMaxLZWOptions max{};
    for (const cMaxLZWOptions* options : {static_cast<const cMaxLZWOptions*>(nullptr), &max}) {
        SCOPED_TRACE(options ? "searched" : "plain");
        std::vector<uint8_t> bytes;
        EXPECT_EQ(rebuilt.SaveToStream(bytes, 1, rebuilt.FramesCount(), 0, options).Text(), "");
        const cPlaybackComparison same = ComparePlaybackOfFiles(File, bytes);
        EXPECT_EQ(same.Result, eResult::Same) << same.Detail;
        const cGIF back = test::Decode(bytes);
        EXPECT_FALSE(back.IsDamaged()) << back.DamageReason();
    }
    return rebuilt;
}

// A colour of a set of distinct ones.
uint32_t Distinct(int i) { return RGBColor(uint8_t(i), uint8_t(i >> 8), 0x55); }

std::vector<uint32_t> DistinctColors(int n, int from) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Distinct(from + i));
    return out;
}

std::vector<uint8_t> Ramp(int n, int from = 0) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(from + i));
    return out;
}

TEST(CanvasRebuild, PlaysTheSame) {
    // Global colours: 0 black, 1 white, 2 blue, 3 red.
    struct Case {
        const char* name;
        test::GifPlan plan;
        std::function<void(const cGIF&)> check;
    } cases[] = {
        {"pixels emptied: the frame before is enlarged and disposed of",
         {.W = 8,
          .H = 4,
          .Frames = {{.W = 4, .H = 4, .Fill = 2},
                     // Red on the right, transparent on the left; clears the
                     // whole screen after it.
                     {.W = 8, .H = 4, .Pixels = [] {
                          std::vector<uint8_t> p(32, 0);
                          for (size_t i = 0; i < 32; ++i) p[i] = i % 8 >= 4 ? 3 : 0;
                          return p;
                      }(), .Transparent = 0, .Disposal = 2},
                     {.X = 6, .Y = 2, .W = 2, .H = 2, .Fill = 1}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 3);
             EXPECT_EQ(g.FrameDisposalMethod(1), 0);
             // The red frame grows over the blue one to empty both.
             EXPECT_EQ(g.FrameDisposalMethod(2), 2);
             EXPECT_EQ(g.FrameDIBXOR(2).Width(), 8);
             EXPECT_EQ(g.FrameDIBXOR(3).Width(), 2);
         }},
        {"a sprite on an empty screen moves by disposal",
         {.W = 8,
          .H = 8,
          .Frames = {{.X = 1, .Y = 1, .W = 3, .H = 3, .Fill = 3, .Disposal = 2},
                     {.X = 4, .Y = 4, .W = 3, .H = 3, .Fill = 3, .Disposal = 2},
                     {.X = 2, .Y = 4, .W = 3, .H = 3, .Fill = 3, .Disposal = 2}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 3);
             EXPECT_EQ(g.FrameDisposalMethod(1), 2);
             // Frame 3 overlaps frame 2: what stays red is kept, what goes
             // is cleared by frame 2's disposal and drawn again.
             EXPECT_EQ(g.FrameDisposalMethod(2), 2);
         }},
        {"restore previous becomes a redraw",
         {.Frames = {{.Fill = 2},
                     {.X = 1, .Y = 1, .W = 2, .H = 2, .Fill = 3, .Disposal = 3},
                     {.X = 3, .Y = 3, .W = 1, .H = 1, .Fill = 1}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 3);
             EXPECT_EQ(g.FrameDisposalMethod(2), 0);
             EXPECT_EQ(g.FrameDIBXOR(3).Width(), 3);
         }},
        {"frames that change nothing",
         {.Frames = {{.Fill = 1, .Delay = 10},
                     {.Fill = 1, .Delay = 10},  // joined to frame 1
                     {.Fill = 1, .Delay = 1},   // too short to join
                     {.Fill = 2, .Delay = 0},
                     {.Fill = 2, .Delay = 7}}},  // after a delay of 0
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 4);
             EXPECT_EQ(g.FrameDelay(1), 20);
             EXPECT_EQ(g.FrameDIBXOR(2).Width(), 1);
             EXPECT_EQ(g.FrameDelay(2), 1);
             EXPECT_TRUE(g.FrameUseTransparentColor(2));
             EXPECT_EQ(g.FrameDelay(4), 7);
         }},
        {"equal colours of local and global tables merged",
         {.Colors = {0x000000, 0x00FF00, 0x0000FF, 0xFF0000},
          .Frames = {{.Pixels = {0, 1, 0, 1, 1, 0, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2},
                      .LocalColors = {0x0000FF, 0x0000FF, 0x00FF00, 0x123456}},
                     {.W = 2, .H = 2, .Fill = 1},
                     {.X = 2, .W = 2, .H = 2, .Fill = 1}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 3);
             for (int16_t n = 1; n <= 3; ++n) EXPECT_FALSE(g.LocalPaletteUsed(n));
             // Two colours; green, drawn by three frames, comes first.
             EXPECT_EQ(g.GlobalPaletteEntries(), 2);
             EXPECT_EQ(g.GlobalPaletteRGBEntry(0), 0x00FF00u);
             EXPECT_EQ(g.FrameDIBXOR(2).Row(0)[0], 0);
         }},
        {"the transparent index is the lowest one a frame leaves free",
         {.W = 4,
          .H = 1,
          .Colors = {0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000},
          .Frames = {{.W = 4, .H = 1, .Pixels = {0, 1, 2, 3}},
                     {.W = 4, .H = 1, .Pixels = {0, 3, 2, 1}}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 2);
             // Frame 2 changes pixels 1 and 3; pixel 2 stays.
             ASSERT_TRUE(g.FrameUseTransparentColor(2));
             const cDib& x = g.FrameDIBXOR(2);
             EXPECT_EQ(x.Width(), 3);
             const uint8_t used[2] = {x.Row(0)[0], x.Row(0)[2]};
             const uint8_t t = g.FrameTransparentColorIndex(2);
             EXPECT_EQ(x.Row(0)[1], t);
             EXPECT_NE(used[0], t);
             EXPECT_NE(used[1], t);
             for (uint8_t i = 0; i < t; ++i) EXPECT_TRUE(i == used[0] || i == used[1]) << int(i);
         }},
        {"more colours than one table holds",
         {.W = 16,
          .H = 16,
          .Frames = {{.W = 16, .H = 16, .Pixels = Ramp(256), .LocalColors = DistinctColors(256, 0)},
                     {.W = 16, .H = 8, .Pixels = Ramp(128), .LocalColors = DistinctColors(256, 256)}}},
         [](const cGIF& g) {
             ASSERT_EQ(g.FramesCount(), 2);
             EXPECT_FALSE(g.LocalPaletteUsed(1));
             EXPECT_TRUE(g.LocalPaletteUsed(2));
             EXPECT_EQ(g.LocalPaletteEntries(2), 128);
         }},
        {"a first frame with holes and a transparent frame",
         {.Frames = {{.Pixels = {1, 1, 0, 0, 1, 2, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3}, .Transparent = 0},
                     {.Fill = 0, .Transparent = 0, .Delay = 1},
                     {.X = 2, .W = 2, .H = 2, .Fill = 2}}},
         [](const cGIF& g) { EXPECT_EQ(g.FramesCount(), 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cGIF rebuilt = RebuildChecked(test::Encode(c.plan));
        c.check(rebuilt);
    }
}

TEST(CanvasRebuild, LeavesAloneWhatDoesNotPlayTheSameEverywhere) {
    std::vector<uint8_t> truncated = test::Encode(test::Shrinkable());
    truncated.resize(truncated.size() - 40);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"a frame past the screen", test::Encode({.Frames = {{.Fill = 1}, {.X = 2, .Y = 2, .Fill = 2}}})},
        {"disposal 4", test::Encode({.Frames = {{.Fill = 1, .Disposal = 4}, {.W = 2, .H = 2, .Fill = 2}}})},
        {"GIF87a", test::Encode({.Frames = {{.Fill = 1, .Delay = 0}, {.W = 2, .H = 2, .Fill = 2, .Delay = 0}},
                                 .LoopExtension = false,
                                 .Version = eGIFVersion::GIF87a})},
        {"damaged", truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cGIF original;
        ASSERT_TRUE(original.LoadFromStream(c.file));
        cGIF rebuilt;
        rebuilt.FrameInsert(1, 2, 2);
        EXPECT_FALSE(RebuildFromCanvases(original, rebuilt));
        EXPECT_EQ(rebuilt.FramesCount(), 0);
        rebuilt.FrameInsert(1, 2, 2);
        EXPECT_FALSE(RebuildFromFile(c.file, original.FramesCount(), rebuilt));
        EXPECT_EQ(rebuilt.FramesCount(), 0);
        // What the blocks show is told without the pixels.
        if (!original.IsDamaged()) {
            EXPECT_FALSE(MayRebuildFromFile(c.file, MeasureGIF(c.file, original.MaxPixels())));
        }
    }
}

// Frames that change part of the picture over 32 of 64 colours: the
// transparent index the passes choose lies past the colours (codes of 7
// bits), the rebuilt frames' lowest free index among them (codes of 6
// bits). The batch run keeps the rebuilt result, verified or not, and it
// plays the same.
TEST(CanvasRebuild, BatchRunKeepsASmallerRebuild) {
    test::GifPlan s{.W = 64, .H = 64};
    s.Colors = DistinctColors(64, 0);
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<uint8_t> pixels(64 * 64);
    for (uint8_t& p : pixels) p = uint8_t(next() % 64);
    s.Frames.push_back({.W = 64, .H = 64, .Pixels = pixels});
    for (int n = 0; n < 4; ++n) {
        // A 32 x 32 square, every other pixel changed to one of the first
        // 32 colours.
        std::vector<uint8_t> square(32 * 32, 64);
        for (size_t i = 0; i < square.size(); i += 2) square[i] = uint8_t(next() % 32);
        s.Frames.push_back({.X = 16, .Y = 16, .W = 32, .H = 32, .Pixels = square, .Transparent = 64});
    }
    s.Colors.push_back(0);
    for (int i = 65; i < 256; ++i) s.Colors.push_back(0);
    const std::vector<uint8_t> file = test::Encode(s);
    test::TempDir tmp;
    test::WriteBytes(tmp / "in/anim.gif", file);
    cBatchOptions o;
    o.TargetFolder = tmp / "out";
    std::filesystem::create_directories(o.TargetFolder);
    o.Optimize.Method = UseBest;
    const auto best = cBatchRun(o).Run({{tmp / "in/anim.gif", "best.gif"}});
    ASSERT_EQ(best[0].Outcome, eFileOutcome::Optimized) << best[0].Reason;
    o.Optimize.Method = UseMaximum;
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        o.Verify = verify;
        const std::string name = verify ? "max.gif" : "max-unverified.gif";
        const auto max = cBatchRun(o).Run({{tmp / "in/anim.gif", name}});
        ASSERT_EQ(max[0].Outcome, eFileOutcome::Optimized) << max[0].Reason;
        EXPECT_LT(max[0].OptimizedSize, best[0].OptimizedSize);
        std::printf("best %llu, max %llu bytes\n", static_cast<unsigned long long>(best[0].OptimizedSize),
                    static_cast<unsigned long long>(max[0].OptimizedSize));
        const std::vector<uint8_t> result = test::ReadBytes(tmp / "out" / name);
        EXPECT_EQ(result.size(), max[0].OptimizedSize);
        EXPECT_EQ(ComparePlaybackOfFiles(file, result).Result, eResult::Same);
        // The rebuilt frames' transparent index: the lowest of the 33.
        const cGIF kept = test::Decode(result);
        ASSERT_EQ(kept.FramesCount(), 5);
        EXPECT_TRUE(kept.FrameUseTransparentColor(2));
        EXPECT_LE(kept.FrameTransparentColorIndex(2), 32);
    }
}

// Every corpus file that can be rebuilt plays the same once rebuilt, and
// is rebuilt alike when played as it is read; the others are refused both
// ways.
TEST(CanvasRebuild, CorpusPlaysTheSame) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    size_t rebuiltCount = 0;
    uint64_t before = 0, after = 0;
    for (const corpus::File& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> bytes = corpus::ReadBytes(f.path);
        cGIF original;
        if (!original.LoadFromStream(bytes)) continue;
        cGIF rebuilt, streamed;
        const bool fromFile = bool(RebuildFromFile(bytes, original.FramesCount(), streamed));
        if (!RebuildFromCanvases(original, rebuilt)) {
            EXPECT_FALSE(fromFile);
            continue;
        }
        ++rebuiltCount;
        EXPECT_TRUE(MayRebuildFromFile(bytes, MeasureGIF(bytes, original.MaxPixels())));
        std::vector<uint8_t> out, streamedOut;
        ASSERT_TRUE(rebuilt.SaveToStream(out, 1, rebuilt.FramesCount(), 0));
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(streamed.SaveToStream(streamedOut, 1, streamed.FramesCount(), 0));
        EXPECT_EQ(streamedOut, out);
        const cPlaybackComparison same = ComparePlaybackOfFiles(bytes, out);
        EXPECT_NE(same.Result, eResult::Different) << same.Detail;
        before += bytes.size();
        after += out.size();
    }
    std::printf("%zu of %zu files rebuilt: %llu bytes to %llu (plain encoding)\n", rebuiltCount, files.size(),
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
}

}  // namespace
}  // namespace zopra
