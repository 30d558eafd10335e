// LoadVideo and SaveVideoGIF with the adaptive palette: the video's own
// colours, repeated frames, reading twice when the pictures do not fit in
// memory, and saved files that play as the document does while holding
// only what changes.
#include <gtest/gtest.h>

#include <set>

#include "VideoMaker.h"
#include "cGIFAnimator.h"
#include "mVideoConvert.h"

namespace zopra {
namespace {

using test::kLevelColors;
using test::MakeVideo;
using test::SolidColors;
using test::TempDir;
using test::VideoRecipe;

// A gradient that stays still (colours between any palette's entries, so
// the dither works), with a bright square moving right through it.
void MovingSquare(int Index, uint8_t* Bgra, int Stride, int Width, int Height) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t* p = Bgra + y * Stride + x * 4;
            const bool square = x >= 4 + 3 * Index && x < 12 + 3 * Index && y >= 6 && y < 14;
            p[0] = square ? 20 : uint8_t(x * 255 / (Width - 1));
            p[1] = square ? 240 : uint8_t(y * 255 / (Height - 1));
            p[2] = square ? 250 : uint8_t((x * 5 + y * 3) % 256);
            p[3] = 255;
        }
}

// Every picture a document plays, as RGB values row by row.
std::vector<std::vector<uint32_t>> Played(const cGIF& gif) {
    std::vector<std::vector<uint32_t>> pictures;
    cGIFAnimator player;
    if (!player.Reset(gif, 0)) return pictures;
    for (int16_t n = 1; n <= gif.FramesCount(); ++n) {
        player.Step(gif);
        const cDib& d = player.Display();
        std::vector<uint32_t> colors;
        for (int32_t y = 0; y < d.Height(); ++y)
            for (int32_t x = 0; x < d.Width(); ++x) colors.push_back(d.PixelColor(x, y));
        pictures.push_back(std::move(colors));
    }
    return pictures;
}

cStatus LoadAdaptive(const std::filesystem::path& file, cGIF& gif, uint64_t memory = uint64_t(1) << 30) {
    cProgress progress;
    cVideoLoadOptions options;
    options.Palette = eVideoPalette::Adaptive;
    options.PictureMemory = memory;
    return LoadVideo(file, gif, progress, options);
}

uint32_t Rgb(uint32_t rrggbb) { return RGBColor(uint8_t(rrggbb >> 16), uint8_t(rrggbb >> 8), uint8_t(rrggbb)); }

TEST(AdaptiveVideo, FewColoursKeepTheirExactColoursAndDroppedFramesRepeat) {
    // Pictures at frame times 0, 1, 2, 5, 6 and 9, in lossless RGB.
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 16, 16, 10, 6, SolidColors(kLevelColors), {0, 1, 2, 5, 6, 9}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "drops.avi", recipe, &why)) << why;
    cGIF gif;
    ASSERT_EQ(LoadAdaptive(dir / "drops.avi", gif).Text(), "");
    ASSERT_EQ(gif.FramesCount(), 6);
    // Six pictures of six colours: a palette of exactly those.
    ASSERT_EQ(gif.GlobalPaletteEntries(), 6);
    std::set<uint32_t> entries;
    for (int i = 0; i < 6; ++i) entries.insert(gif.GlobalPaletteRGBEntry(uint8_t(i)));
    std::set<uint32_t> colors;
    for (int i = 0; i < 6; ++i) colors.insert(Rgb(kLevelColors[size_t(i)]));
    EXPECT_EQ(entries, colors);

    // A dropped frame leaves the picture before on screen for longer.
    const uint16_t delays[] = {10, 10, 30, 10, 30, 10};
    const auto played = Played(gif);
    for (int16_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gif.FrameDelay(n), delays[n - 1]);
        EXPECT_EQ(std::set<uint32_t>(played[size_t(n - 1)].begin(), played[size_t(n - 1)].end()),
                  std::set<uint32_t>{Rgb(kLevelColors[size_t(n - 1)])});
    }
}

TEST(AdaptiveVideo, ReadingTwiceGivesTheDocumentOfKeptPictures) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 48, 32, 25, 8, MovingSquare, {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "square.avi", recipe, &why)) << why;
    cGIF kept, twice;
    ASSERT_EQ(LoadAdaptive(dir / "square.avi", kept).Text(), "");
    ASSERT_EQ(LoadAdaptive(dir / "square.avi", twice, 48 * 32 * 4 * 3).Text(), "");  // three pictures fit
    EXPECT_EQ(kept.GlobalPaletteEntries(), 255) << "one index stays free for transparency";
    std::vector<uint8_t> a, b;
    ASSERT_EQ(kept.SaveToStream(a, 1, kept.FramesCount(), 0).Text(), "");
    ASSERT_EQ(twice.SaveToStream(b, 1, twice.FramesCount(), 0).Text(), "");
    EXPECT_EQ(kept.FramesCount(), 8);
    EXPECT_TRUE(a == b) << "the two documents save differently";
}

TEST(AdaptiveVideo, SavedFilesPlayAsTheDocumentAndHoldOnlyWhatChanges) {
    TempDir dir;
    const VideoRecipe recipe{"avi", "ffv1", 48, 32, 25, 8, MovingSquare, {}};
    std::string why;
    ASSERT_TRUE(MakeVideo(dir / "square.avi", recipe, &why)) << why;
    cGIF gif;
    ASSERT_EQ(LoadAdaptive(dir / "square.avi", gif).Text(), "");
    const auto document = Played(gif);

    struct Case {
        int16_t first, last, delay;
    };
    for (const Case c : {Case{1, 8, 0}, Case{2, 4, 20}, Case{5, 5, 7}}) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        const auto file = dir / "out.gif";
        ASSERT_EQ(SaveVideoGIF(gif, file, c.first, c.last, c.delay, eVideoPalette::Adaptive).Text(), "");
        cGIF back;
        ASSERT_EQ(back.LoadFromFile(file).Text(), "");
        const auto played = Played(back);
        ASSERT_EQ(played.size(), size_t(c.last - c.first + 1));
        for (int16_t n = 1; n <= back.FramesCount(); ++n) {
            EXPECT_EQ(played[size_t(n - 1)], document[size_t(c.first + n - 2)]) << "frame " << n;
            EXPECT_EQ(back.FrameDelay(n), c.delay ? c.delay : gif.FrameDelay(1));
            if (n == 1) continue;
            // The gradient stays: a frame covers the square's old and new
            // places, not the screen.
            EXPECT_LE(back.FrameDIBXOR(n).Width(), 8 + 3);
            EXPECT_LE(back.FrameDIBXOR(n).Height(), 8);
        }
    }
}

}  // namespace
}  // namespace zopra
