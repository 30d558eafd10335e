// The true-colour image: creation, filling, copying, stretching and fitting.
#include <gtest/gtest.h>

#include "ImagingTestUtil.h"

namespace zopra::test {
namespace {

TEST(DIB32, CreateSizesAndFills) {
    cDIB32 img;
    ASSERT_TRUE(img.Create(1, 1, RGBColor(255, 0, 0)));
    EXPECT_EQ(img.Size(), 4);
    EXPECT_EQ(img.BytesPerScanLine(), 4);
    EXPECT_EQ(img.DIBitsPtr()[0], 0);  // blue, green, red in memory
    EXPECT_EQ(img.DIBitsPtr()[2], 255);

    // Creating again on the same object replaces the 1 x 1 image. Three pixels of four bytes make
    // a 12-byte line, already a multiple of four, so no padding is added.
    ASSERT_TRUE(img.Create(3, 2, RGBColor(1, 2, 3)));
    EXPECT_EQ(img.BytesPerScanLine(), 12);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(img, i % 3, i / 3), (Rgb{1, 2, 3}));
    img.Cls(RGBColor(9, 8, 7));
    EXPECT_EQ(PixelAt(img, 2, 1), (Rgb{9, 8, 7}));

    // The first refused size meets the 3 x 2 image still held, so the checks below also show that
    // a failed Create lets go of the old pixels. The last size asks for 2^32 pixels, more than a
    // 32-bit count can hold.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 3}, {1 << 16, 1 << 16}}) {
        EXPECT_FALSE(img.Create(w, h, 0)) << w << " x " << h;
        EXPECT_FALSE(img.hDib());
        EXPECT_EQ(img.DIBitsPtr(), nullptr);
    }
    img.Cls(0);  // nothing to fill, no crash
}

TEST(DIB32, BestFit) {
    struct Case {
        int32_t w, h, dstW, dstH;
        bool stretch;
        int32_t x, y, fitW, fitH;
    };
    // A larger image shrinks by its tighter side and is centred: 400 x 200 becomes 100 x 50, with
    // (100 - 50) / 2 = 25 above. A smaller one grows only with stretch: 60 x 40 gives a height of
    // 40 * 100 / 60 = 66.7, rounded to 67, and the offset 33 / 2 drops to 16.
    const Case cases[] = {
        {400, 200, 100, 100, false, 0, 25, 100, 50},
        {60, 40, 100, 100, false, 20, 30, 60, 40},
        {60, 40, 100, 100, true, 0, 16, 100, 67},
        {200, 400, 100, 100, false, 25, 0, 50, 100},
        {100, 100, 100, 100, false, 0, 0, 100, 100},
    };
    for (const Case& c : cases) {
        cDIB32 img;
        ASSERT_TRUE(img.Create(c.w, c.h, 0));
        // No case expects -9, so an output left unwritten shows up.
        int32_t x = -9, y = -9, fw = -9, fh = -9;
        img.GetBestFitInfo(c.dstW, c.dstH, x, y, fw, fh, c.stretch);
        EXPECT_EQ((std::vector<int32_t>{x, y, fw, fh}), (std::vector<int32_t>{c.x, c.y, c.fitW, c.fitH}))
            << c.w << " x " << c.h << (c.stretch ? " stretched" : "");
    }
    cDIB32 empty;
    int32_t x = -9, y = -9, fw = -9, fh = -9;
    empty.GetBestFitInfo(100, 100, x, y, fw, fh, true);
    EXPECT_EQ(fw, -9) << "an empty image leaves the outputs alone";
}

TEST(DIB32, CopyAndNearestPixelStretch) {
    // 2 x 2 source: red, green / blue, white.
    const cDIB32 src = MakeImage(2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});

    cDIB32 big;
    ASSERT_TRUE(big.Create(4, 4, 0));
    big.LoadDIBBlt(src);  // every source pixel becomes a 2 x 2 block
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(big, x, y), PixelAt(src, x / 2, y / 2)) << x << "," << y;

    cDIB32 small;
    ASSERT_TRUE(small.Create(1, 1, RGBColor(1, 1, 1)));
    small.LoadDIBBlt(big);  // rows and columns dropped, none blended
    EXPECT_EQ(PixelAt(small, 0, 0), (Rgb{255, 0, 0}));

    // LoadBlt copies the image's size from (x, y); what lies outside the
    // source keeps its value.
    cDIB32 part;
    ASSERT_TRUE(part.Create(2, 2, RGBColor(7, 7, 7)));
    // Row 3 of big repeats the source's lower row, so columns 1 and 2 give blue and white. The
    // next row would be row 4, past the end of big.
    part.LoadBlt(big, 1, 3);
    EXPECT_EQ(PixelAt(part, 0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelAt(part, 1, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(part, 0, 1), (Rgb{7, 7, 7}));

    // Either image empty: nothing happens.
    cDIB32 empty;
    part.LoadDIBBlt(empty);
    part.LoadBlt(empty, 0, 0);
    empty.LoadBlt(big, 0, 0);
    empty.LoadDIBBlt(big);
    EXPECT_FALSE(empty.hDib());
    EXPECT_EQ(PixelAt(part, 0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(empty.Stretch(part, 0, 0, 2, 2), 0);

    // Stretch into a rectangle partly outside the target.
    ASSERT_TRUE(part.Create(3, 3, 0));
    // The 4 x 4 rectangle covers columns -1 to 2 and rows 1 to 4, so row 0 of the target stays
    // black.
    EXPECT_EQ(src.Stretch(part, -1, 1, 4, 4), 1);
    EXPECT_EQ(PixelAt(part, 0, 0), Rgb{});
    // Target columns -1, 0, 1, 2 sample the source columns 0, 0, 1, 1.
    EXPECT_EQ(PixelAt(part, 0, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(PixelAt(part, 1, 1), (Rgb{0, 255, 0}));
    // Target rows 1 and 2 both sample source row 0, hence green here and not white.
    EXPECT_EQ(PixelAt(part, 2, 2), (Rgb{0, 255, 0}));
}

TEST(DIB32, FittedCopyKeepsAtLeastOnePixelASide) {
    struct Case {
        int32_t w, h, fitW, fitH;
    };
    // 1000 x 1 scales by a tenth, which would leave a height of 0.1; it is held at 1. 50 x 20
    // already fits and is not enlarged.
    for (const Case c : {Case{1000, 1, 100, 1}, Case{1, 1000, 1, 100}, Case{50, 20, 50, 20}, Case{400, 200, 100, 50}}) {
        cDIB32 src, fitted;
        ASSERT_TRUE(src.Create(c.w, c.h, RGBColor(3, 4, 5)));
        ASSERT_TRUE(fitted.CreateFitted(src, 100, 100));
        EXPECT_EQ(fitted.Width(), c.fitW);
        EXPECT_EQ(fitted.Height(), c.fitH);
        EXPECT_EQ(PixelAt(fitted, c.fitW - 1, c.fitH - 1), (Rgb{3, 4, 5}));
    }
    cDIB32 empty, fitted;
    EXPECT_FALSE(fitted.CreateFitted(empty, 100, 100));
    EXPECT_FALSE(fitted.hDib());
}

}  // namespace
}  // namespace zopra::test
