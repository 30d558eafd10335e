// Helper of bench/compare-palette.sh.
//   zopra_palette_bench IMAGE [REPEAT]   time the stages of an octree-256
//                                        reduction with diffusion (best of REPEAT)
//   zopra_palette_bench --psnr REF IMAGE PSNR of IMAGE against REF over red,
//                                        green and blue, in dB
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cDIB32.h"
#include "cDither8bpp.h"
#include "cGIF.h"
#include "cPal32.h"
#include "mQtImage.h"

using namespace zopra;

namespace {

// Takes the fastest run, the one least disturbed by other load on the machine. The huge start
// value gives way to the first run, so repeat must be at least 1.
double BestSeconds(int repeat, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

int Psnr(const char* refPath, const char* imgPath) {
    cDIB32 ref, img;
    // The second image is loaded only if the first one was, so the message below belongs to
    // whichever load failed.
    cStatus loaded = LoadImageFile(refPath, ref);
    if (loaded) loaded = LoadImageFile(imgPath, img);
    if (!loaded) {
        std::fprintf(stderr, "cannot read: %s\n", loaded.Text().c_str());
        return 1;
    }
    if (ref.Width() != img.Width() || ref.Height() != img.Height()) {
        std::fprintf(stderr, "the images differ in size\n");
        return 1;
    }
    double sum = 0;
    const size_t pixels = size_t(ref.Width()) * size_t(ref.Height());
    // Pixels are 4 bytes apart; the first three bytes of each are compared and the fourth is left
    // out.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(ref.DIBitsPtr()[4 * i + size_t(c)]) - img.DIBitsPtr()[4 * i + size_t(c)];
            sum += d * d;
        }
    const double mse = sum / double(pixels * 3);
    // Equal images would divide by zero, so they print 99.0 instead. An error of 1 in every
    // channel gives a mean squared error of 1 and prints 48.13.
    std::printf("%.2f\n", mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

// The stages build on each other's results, so their order matters: the palette serves the
// dithering, and the dithered image and its indices serve the counting and the encoding.
int Stages(const char* path, int repeat) {
    cDIB32 original;
    if (const cStatus loaded = LoadImageFile(path, original); !loaded) {
        std::fprintf(stderr, "%s: %s\n", path, loaded.Text().c_str());
        return 1;
    }
    const double load = BestSeconds(repeat, [&] { LoadImageFile(path, original); });
    cPal32 pal;
    const double octree = BestSeconds(repeat, [&] {
        cDIB32 small;
        small.CreateFitted(original, 100, 100);
        pal.CreateOptimal(small, 256, 8, 1, 1, 1);
    });
    cDither8bpp dither;
    // Dithering a single pixel costs the lookup cube and little else.
    cDIB32 one;
    one.Create(1, 1, 0);
    // This stage is short, so it gets five times the repetitions for a steadier best time.
    const double cube = BestSeconds(repeat * 5, [&] { dither.DitherToColorPalette(one, pal, true); });
    cDIB32 image;
    image.Create(original.Width(), original.Height(), 0);
    // Each dithering run must start from the original pixels, so it includes a copy. The copy is
    // timed alone here and subtracted below: 12 ms together less 2 ms of copying gives 10 ms.
    const double copy = BestSeconds(repeat, [&] { image.LoadBlt(original); });
    const double dithering = BestSeconds(repeat, [&] {
        image.LoadBlt(original);
        dither.DitherToColorPalette(image, pal, true);
    }) - copy;
    const double count = BestSeconds(repeat, [&] { (void)dither.CountColors(image); });
    std::vector<uint8_t> bytes;
    const double encode = BestSeconds(repeat, [&] {
        cGIF gif;
        gif.FrameInsert(1, image.Width(), image.Height());
        // 1024 bytes are 256 palette entries of 4 bytes.
        std::memcpy(gif.lpGlobalPalette(), pal.PalettePtr(), 1024);
        gif.GlobalPaletteExists(true);
        gif.GlobalPaletteEntries(int16_t(pal.MaxCount()));
        // Takes the indices from the dither object, so its last run must have been on the full
        // image, not on the single pixel; otherwise they would not match the frame's size.
        std::memcpy(gif.FrameDIBXOR(1).lpBits(), dither.PalIDPtr(), size_t(gif.FrameDIBXOR(1).Size()));
        gif.SaveToStream(bytes, 1, 1, 0);
    });
    std::printf("  zopra stages (best of %d, ms): load %.1f, octree on 100 x 100 %.2f, lookup cube %.3f,"
                " dither with diffusion %.1f, count colours %.1f, GIF encode %.1f\n",
                repeat, load * 1e3, octree * 1e3, cube * 1e3, dithering * 1e3, count * 1e3, encode * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--psnr") == 0) return Psnr(argv[2], argv[3]);
    // Without REPEAT each stage runs 3 times; zero, negative or non-numeric values become 1, which
    // BestSeconds needs.
    if (argc == 2 || argc == 3) return Stages(argv[1], argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
    std::fprintf(stderr, "usage: zopra_palette_bench IMAGE [REPEAT] | --psnr REFERENCE IMAGE\n");
    return 2;
}
