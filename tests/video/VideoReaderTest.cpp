// cVideoReader: the pictures, their order, times and colours, and the
// counts and durations containers state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "VideoMaker.h"
#include "cVideoReader.h"

namespace zopra {
namespace {

using test::HalftoneIndex;
using test::kLevelColors;
using test::MakeVideo;
using test::SolidColors;
using test::TempDir;
using test::VideoRecipe;

struct Clip {
    const char* container;
    const char* codec;
    const char* extension;
    int fps;
    bool statesCount;  // the container writes the frame count
    int tolerance;     // per channel, for lossy codecs
};

// Lossless ffv1 must come back exact, while the lossy codecs get some leeway. Codec and extension
// together are unique, which keeps the clips' file names apart.
const Clip kClips[] = {
    {"avi", "ffv1", "avi", 25, true, 0},       {"avi", "mpeg4", "avi", 15, true, 12},
    {"avi", "mjpeg", "avi", 30, true, 12},     {"mp4", "mpeg4", "mp4", 25, true, 12},
    {"mp4", "libx264", "mp4", 24, true, 12},   {"matroska", "ffv1", "mkv", 25, false, 0},
    {"webm", "libvpx", "webm", 25, false, 16},
};

// The bytes run blue, green, red, against 0xRRGGBB. The casts to int let a difference go negative
// instead of wrapping. For 0xCC6600 with tolerance 12, red may be 192 to 216.
bool Near(const uint8_t* bgra, uint32_t rgb, int tolerance) {
    return std::abs(int(bgra[2]) - int((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(int(bgra[1]) - int((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(int(bgra[0]) - int(rgb & 0xFF)) <= tolerance;
}

TEST(VideoReader, ReadsEveryPictureInOrderWithItsTimeAndColour) {
    TempDir dir;
    for (const Clip& c : kClips) {
        SCOPED_TRACE(std::string(c.container) + "/" + c.codec);
        // FFmpeg builds differ in their encoders, so a missing one skips its clip instead of
        // failing the test.
        if (!test::HasEncoder(c.codec)) {
            std::printf("no %s encoder here, %s clip not tested\n", c.codec, c.container);
            continue;
        }
        const auto file = dir / (std::string("clip-") + c.codec + "." + c.extension);
        // Ten pictures from seven colours: pictures 7 to 9 repeat the first three. Neighbours
        // differ, so a swapped or doubled picture shows up as a wrong colour.
        VideoRecipe recipe{c.container, c.codec, 48, 32, c.fps, 10, SolidColors(kLevelColors), {}};
        std::string why;
        ASSERT_TRUE(MakeVideo(file, recipe, &why)) << why;

        cVideoReader video;
        ASSERT_EQ(video.Open(file).Text(), "");
        EXPECT_EQ(video.Width(), 48);
        EXPECT_EQ(video.Height(), 32);
        EXPECT_EQ(video.StatedFrames(), c.statesCount ? 10 : 0);
        EXPECT_NEAR(video.FrameRate(), c.fps, 0.01);
        // A container may state no duration. Where it does, 10 pictures at 25 frames a second make
        // 400 ms.
        if (video.StatedDurationMs() > 0) {
            EXPECT_NEAR(video.StatedDurationMs(), 10000.0 / c.fps, 1.0);
        }

        cDib picture;
        double t = 0, first = 0;
        int n = 0;
        cVideoReader::Result r;
        while ((r = video.ReadPicture(picture, t)) == cVideoReader::Result::Picture) {
            // These stop the test before the pixel checks, which step 4 bytes a pixel and reach
            // column 47 and row 31.
            ASSERT_EQ(picture.BPP(), 32);
            ASSERT_EQ(picture.Width(), 48);
            ASSERT_EQ(picture.Height(), 32);
            ASSERT_FALSE(std::isnan(t));
            if (n == 0) first = t;
            // Measured from the first picture, since a clip need not start at 0. At 15 frames a
            // second picture 3 is due after 200 ms; the 1 ms leaves room for rounded timestamps.
            EXPECT_NEAR(t - first, n * 1000.0 / c.fps, 1.0) << "picture " << n;
            // The middle and a corner carry the painted colour.
            for (const auto& [x, y] : {std::pair{24, 16}, std::pair{0, 0}, std::pair{47, 31}})
                EXPECT_TRUE(Near(picture.Row(y) + x * 4, kLevelColors[size_t(n) % kLevelColors.size()], c.tolerance))
                    << "picture " << n << " at " << x << "," << y;
            ++n;
        }
        // Tells a normal end from a failure, as both leave the loop.
        EXPECT_EQ(r, cVideoReader::Result::End) << ErrorText(video.Error());
        // Catches pictures lost at the end, which the checks inside the loop would not notice.
        EXPECT_EQ(n, 10);
        EXPECT_EQ(video.ReadPicture(picture, t), cVideoReader::Result::End);
    }
}

TEST(VideoReader, SizesOffTheBlockGridKeepEveryEdgePixel) {
    // The scaler's vector code works in blocks of pixels and pairs of rows;
    // sizes that are no multiple of them must neither lose edge pixels nor
    // write past the picture (a release build would crash on the latter).
    struct Case {
        const char* codec;
        int width, height, tolerance;
    };
    // The mpeg4 clip has 4:2:0 chroma, so its size is even but no multiple of 16; ffv1 gets RGB
    // and can take odd sizes. In the 1 x 1 clip all four corners are the same pixel.
    const Case cases[] = {{"mpeg4", 34, 18, 12}, {"ffv1", 33, 17, 0}, {"ffv1", 1, 1, 0}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto file = dir / (std::string(c.codec) + std::to_string(c.width) + ".avi");
        VideoRecipe recipe{"avi", c.codec, c.width, c.height, 25, 3, SolidColors(kLevelColors), {}};
        std::string why;
        ASSERT_TRUE(MakeVideo(file, recipe, &why)) << why;
        cVideoReader video;
        ASSERT_EQ(video.Open(file).Text(), "");
        cDib picture;
        ASSERT_TRUE(picture.Create(5, 5, 8));  // not what the reader needs: made anew
        double t = 0;
        // Three pictures stay within the seven colours, so n indexes them without wrapping.
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(video.ReadPicture(picture, t), cVideoReader::Result::Picture);
            ASSERT_EQ(picture.BPP(), 32);
            ASSERT_EQ(picture.Width(), c.width);
            ASSERT_EQ(picture.Height(), c.height);
            const int right = c.width - 1, bottom = c.height - 1;
            for (const auto& [x, y] :
                 {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom}})
                EXPECT_TRUE(Near(picture.Row(y) + x * 4, kLevelColors[size_t(n)], c.tolerance))
                    << n << " at " << x << "," << y;
        }
    }
}

TEST(VideoReader, RefusesWhatIsNotAVideo) {
    TempDir dir;
    const auto text = dir / "notes.avi";
    // The temporary stream closes at the end of the statement, so the text is written out before
    // Open reads the file.
    std::ofstream(text) << "these are not the frames you are looking for\n";
    const auto empty = dir / "empty.mp4";
    // With parentheses instead of braces this would declare a variable called empty and create no
    // file.
    std::ofstream{empty};
    // A PCM wave file: a real medium, but without a video stream.
    const auto wave = dir / "sound.wav";
    {
        std::ofstream out(wave, std::ios::binary);
        // Sizes are little-endian: 800 bytes of samples are 32 + 3 * 256, and the RIFF size is 36
        // more, 836, written as 68 and 3. The format is one 16-bit channel at 8000 samples a
        // second (0x1F40), thus 16000 bytes a second (0x3E80).
        const uint8_t header[44] = {'R',       'I', 'F', 'F',  36 + 800 % 256,
                                    3,         0,   0,   'W',  'A',
                                    'V',       'E', 'f', 'm',  't',
                                    ' ',       16,  0,   0,    0,
                                    1,         0,   1,   0,    0x40,
                                    0x1F,      0,   0,   0x80, 0x3E,
                                    0,         0,   2,   0,    16,
                                    0,         'd', 'a', 't',  'a',
                                    800 % 256, 3,   0,   0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out << std::string(800, '\0');
    }
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    const Case cases[] = {
        {text, "not a video file"},
        {empty, "not a video file"},
        {dir / "missing.avi", "not a video file"},
        {wave, "no video stream"},
        // A name that looks like a protocol is still a file name.
        {dir / "http:example.avi", "not a video file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        cVideoReader video;
        const cStatus opened = video.Open(c.file);
        // The code is the same for all the cases; only the text tells a file that is no medium
        // from one without pictures.
        EXPECT_EQ(opened.Code(), eError::NotVideo);
        EXPECT_NE(opened.Text().find(c.reason), std::string::npos) << opened.Text();
        cDib picture;
        double t = 0;
        // After a refused Open the answer is Failed, not End, so a caller cannot take the file for
        // an empty video.
        EXPECT_EQ(video.ReadPicture(picture, t), cVideoReader::Result::Failed);
    }
}

}  // namespace
}  // namespace zopra
