// True-colour images to and from QImage, and image files through Qt.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "ImagingTestUtil.h"
#include "mQtImage.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

TEST(QtImage, RowsComeInTopDownAsBlueGreenRed) {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 0));
    for (int x = 0; x < 3; ++x) picture.setPixelColor(x, 0, QColor(255, 0, 0));  // red top line
    picture.setPixelColor(2, 1, QColor(10, 20, 30));
    cDIB32 img;
    ASSERT_EQ(CreateFromQImage(img, picture), 32);
    ASSERT_EQ(img.Width(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(img.DIBitsPtr()[4 * i + 0], 0);
        EXPECT_EQ(img.DIBitsPtr()[4 * i + 1], 0);
        EXPECT_EQ(img.DIBitsPtr()[4 * i + 2], 255);
    }
    EXPECT_EQ(PixelAt(img, 2, 1), (Rgb{10, 20, 30}));

    const QImage back = ToQImage(img);
    EXPECT_EQ(back.pixelColor(2, 1), QColor(10, 20, 30));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(255, 0, 0));

    // Transparency is composed onto black; indexed pictures become colours.
    QImage alpha(1, 1, QImage::Format_ARGB32);
    alpha.setPixelColor(0, 0, QColor(200, 100, 50, 128));
    ASSERT_EQ(CreateFromQImage(img, alpha), 32);
    const Rgb half = PixelAt(img, 0, 0);
    EXPECT_NEAR(half.r, 100, 1);
    EXPECT_NEAR(half.g, 50, 1);
    EXPECT_NEAR(half.b, 25, 1);
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    ASSERT_EQ(CreateFromQImage(img, indexed), 32);
    EXPECT_EQ(PixelAt(img, 0, 0), (Rgb{4, 5, 6}));

    EXPECT_EQ(CreateFromQImage(img, QImage()), 0);
    EXPECT_FALSE(img.hDib());
    EXPECT_TRUE(ToQImage(img).isNull());
}

TEST(QtImage, LoadsImageFilesAndSaysWhyNot) {
    TempDir dir;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 255));
    for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(picture.save(QString::fromStdString((dir / name).string())));
        cDIB32 img;
        const cStatus loaded = LoadImageFile(dir / name, img);
        ASSERT_TRUE(loaded) << loaded.Text();
        EXPECT_EQ(img.Width(), 20);
        EXPECT_EQ(img.Height(), 10);
        const Rgb p = PixelAt(img, 10, 5);
        EXPECT_NEAR(p.g, 128, 4);
        EXPECT_NEAR(p.b, 255, 4);
    }

    std::ofstream(dir / "text.png") << "not a picture\n";
    std::ofstream{dir / "empty.jpg"};
    const fs::path subfolder = dir / "folder.png";
    fs::create_directory(subfolder);
    for (const fs::path& bad : {dir / "text.png", dir / "empty.jpg", dir / "missing.png", subfolder}) {
        SCOPED_TRACE(bad.string());
        cDIB32 img;
        ASSERT_TRUE(img.Create(2, 2, 0));
        const cStatus loaded = LoadImageFile(bad, img);
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(loaded.Text().empty());
        EXPECT_FALSE(img.hDib());
    }
}

// A photo of 48 megapixels is more than Qt takes by default (128 MB): it
// loads within the memory budget. Above the budget, the reason gives the
// image's size and need, whether the file holds the pixels or only
// declares them.
TEST(QtImage, LargeImagesLoadWithinTheMemoryBudget) {
    TempDir dir;
    const fs::path photo = dir / "photo.png";
    {
        QImage big(8000, 6000, QImage::Format_RGB32);
        big.fill(QColor(30, 60, 90));
        big.setPixelColor(7999, 5999, QColor(200, 100, 0));
        ASSERT_TRUE(big.save(QString::fromStdString(photo.string())));
    }
    cDIB32 img;
    const cStatus loaded = LoadImageFile(photo, img, uint64_t(1) << 30);
    ASSERT_TRUE(loaded) << loaded.Text();
    EXPECT_EQ(img.Width(), 8000);
    EXPECT_EQ(img.Height(), 6000);
    EXPECT_EQ(PixelAt(img, 7999, 5999), (Rgb{200, 100, 0}));
    EXPECT_EQ(PixelAt(img, 0, 0), (Rgb{30, 60, 90}));

    WriteBytes(dir / "declared.png", PngDeclaring(60000, 60000));
    const struct {
        fs::path file;
        uint64_t budget;
        const char* reason;
    } cases[] = {
        {photo, uint64_t(100) << 20, "image too large: 8000 x 6000 needs 367 MB"},
        {dir / "declared.png", uint64_t(1) << 30, "image too large: 60000 x 60000 needs 27466 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        ASSERT_TRUE(img.Create(2, 2, 0));
        const cStatus refused = LoadImageFile(c.file, img, c.budget);
        EXPECT_EQ(refused.Code(), eError::TooLarge);
        EXPECT_EQ(refused.Text(), c.reason);
        EXPECT_FALSE(img.hDib());
    }
}

// A file cut short, which the decoder would complete with grey or refuse
// with a general error, is refused as damaged; the libraries' own warnings
// do not reach standard error. A JPEG that lacks only its end marker (every
// pixel is there) and a harmless oddity (bytes between two JPEG markers)
// are no damage.
TEST(QtImage, DamagedImagesAreRefusedSilently) {
    TempDir dir;
    const std::vector<uint8_t> jpeg = DetailedPicture("jpg"), png = DetailedPicture("png");
    auto cut = [](const std::vector<uint8_t>& bytes, size_t keep) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep));
    };
    std::vector<uint8_t> extraneous = jpeg;
    extraneous.insert(extraneous.end() - 2, {0x12, 0x34});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool damaged;
    } cases[] = {
        {"half.jpg", cut(jpeg, jpeg.size() / 2), true},
        {"no-end-marker.jpg", cut(jpeg, jpeg.size() - 2), false},
        {"last-rows.jpg", cut(jpeg, jpeg.size() - 40), true},
        {"half.png", cut(png, png.size() / 2), true},
        {"no-end-chunk.png", cut(png, png.size() - 12), true},
        {"extraneous.jpg", extraneous, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        cDIB32 img;
        ::testing::internal::CaptureStderr();
        const cStatus loaded = LoadImageFile(dir / c.name, img);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(bool(loaded), !c.damaged) << loaded.Text();
        if (c.damaged) {
            EXPECT_EQ(loaded.Code(), eError::Damaged);
            EXPECT_EQ(loaded.Text(), "damaged image");
        }
        EXPECT_EQ(said, "");
    }
}

}  // namespace
}  // namespace zopra::test
