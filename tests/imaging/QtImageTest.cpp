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
        std::string why;
        ASSERT_TRUE(LoadImageFile(dir / name, img, &why)) << why;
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
        std::string why;
        EXPECT_FALSE(LoadImageFile(bad, img, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(img.hDib());
    }
}

}  // namespace
}  // namespace zopra::test
