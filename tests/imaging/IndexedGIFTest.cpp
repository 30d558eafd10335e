// Saving a dithered image as a one-frame GIF: what is refused, and that a
// refused save leaves the file that was there.
#include <gtest/gtest.h>

#include "ImagingTestUtil.h"
#include "cDither8bpp.h"
#include "cGIF.h"
#include "cPal32.h"
#include "mIndexedGIF.h"

namespace zopra::test {
namespace {

TEST(IndexedGIF, RefusesWhatCannotBeSavedAndKeepsTheOldFile) {
    TempDir dir;
    const auto file = dir / "out.gif";
    cDIB32 image = MakeImage(3, 2, {Grey(0), Grey(255), Grey(0), Grey(255), Grey(0), Grey(255)});
    cPal32 bw;
    bw.CreateGreyscale(0);
    cDither8bpp dither;
    dither.DitherToGreyPalette(image, bw, 0, false);
    // Entry 1 is white; entry 5 lies beyond the two colours: none is transparent.
    for (const int transparent : {1, 5}) {
        ASSERT_EQ(SaveIndexedGIF(image, bw, dither, transparent, file).Text(), "");
        cGIF gif;
        ASSERT_EQ(gif.LoadFromFile(file).Text(), "");
        EXPECT_EQ(gif.FrameUseTransparentColor(1), transparent == 1);
        EXPECT_EQ(gif.FrameDIBXOR(1).lpBits()[1], 1);
    }
    const auto saved = ReadBytes(file);

    cDIB32 other;
    ASSERT_TRUE(other.Create(4, 2, 0));
    cPal32 empty;
    empty.InitializePalette();
    cDither8bpp none;
    struct Case {
        const cDIB32& image;
        const cPal32& pal;
        const cDither8bpp& dither;
    };
    const Case cases[] = {{other, bw, dither}, {image, empty, dither}, {image, bw, none}};
    for (const Case& c : cases) {
        EXPECT_EQ(SaveIndexedGIF(c.image, c.pal, c.dither, -1, file).Code(), eError::CannotEncode);
        EXPECT_EQ(ReadBytes(file), saved);
    }
}

}  // namespace
}  // namespace zopra::test
