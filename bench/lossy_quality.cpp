// The quality of a lossy GIF against its original, as the pictures play,
// for bench/compare-lossy.sh:
//   zopra_lossy_quality ORIGINAL RESULT
// prints one line: PSNR (RGB) of the mean squared error over all pictures,
// mean SSIM of the luma (BT.601) over the pictures, the largest error of a
// channel, the largest RGB distance and the number of pictures compared.
// Both files are played on their logical screens (where nothing shows
// counts as black) along the time line: each stretch of time in which
// neither file changes its picture is one pair of pictures compared.
//   zopra_lossy_quality --encode E IN OUT
// writes the lossy encoding of IN within E into OUT (for profiling).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cGIF.h"
#include "cGIFFrameStream.h"
#include "cGIFPlayer.h"
#include "mLossyRebuild.h"

using namespace zopra;

namespace {

std::vector<uint8_t> ReadAll(const char* Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture's luma, where nothing shows as black.
void Luma(const std::vector<uint32_t>& Picture, std::vector<float>& Y) {
    Y.resize(Picture.size());
    for (size_t i = 0; i < Picture.size(); ++i) {
        const uint32_t c = Picture[i] & 0xFFFFFFu;
        const uint32_t p = (Picture[i] & cGIFPlayer::kBackground) ? 0 : c;
        Y[i] = 0.299f * float(p >> 16 & 0xFF) + 0.587f * float(p >> 8 & 0xFF) + 0.114f * float(p & 0xFF);
    }
}

// Mean SSIM with an 11 x 11 Gaussian window (sigma 1.5) over the positions
// where the window lies inside the picture.
double Ssim(const std::vector<float>& X, const std::vector<float>& Y, int W, int H) {
    constexpr int R = 5;
    float g[2 * R + 1];
    float sum = 0;
    for (int k = -R; k <= R; ++k) sum += g[k + R] = std::exp(-float(k * k) / (2 * 1.5f * 1.5f));
    for (float& v : g) v /= sum;
    if (W <= 2 * R || H <= 2 * R) {
        // Too small for the window: one window over the whole picture.
        double mx = 0, my = 0;
        for (size_t i = 0; i < X.size(); ++i) mx += X[i], my += Y[i];
        mx /= double(X.size()), my /= double(X.size());
        double vx = 0, vy = 0, cxy = 0;
        for (size_t i = 0; i < X.size(); ++i) {
            vx += (X[i] - mx) * (X[i] - mx), vy += (Y[i] - my) * (Y[i] - my), cxy += (X[i] - mx) * (Y[i] - my);
        }
        vx /= double(X.size()), vy /= double(X.size()), cxy /= double(X.size());
        const double c1 = 6.5025, c2 = 58.5225;
        return ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
    const size_t n = X.size();
    std::vector<float> planes[5], tmp(n);
    for (auto& p : planes) p.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        planes[0][i] = X[i];
        planes[1][i] = Y[i];
        planes[2][i] = X[i] * X[i];
        planes[3][i] = Y[i] * Y[i];
        planes[4][i] = X[i] * Y[i];
    }
    for (auto& p : planes) {
        for (int y = 0; y < H; ++y)
            for (int x = R; x < W - R; ++x) {
                float s = 0;
                for (int k = -R; k <= R; ++k) s += g[k + R] * p[size_t(y) * size_t(W) + size_t(x + k)];
                tmp[size_t(y) * size_t(W) + size_t(x)] = s;
            }
        for (int y = R; y < H - R; ++y)
            for (int x = R; x < W - R; ++x) {
                float s = 0;
                for (int k = -R; k <= R; ++k) s += g[k + R] * tmp[size_t(y + k) * size_t(W) + size_t(x)];
                p[size_t(y) * size_t(W) + size_t(x)] = s;
            }
    }
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    uint64_t count = 0;
    for (int y = R; y < H - R; ++y)
        for (int x = R; x < W - R; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            const double mx = planes[0][i], my = planes[1][i];
            const double vx = planes[2][i] - mx * mx, vy = planes[3][i] - my * my, cxy = planes[4][i] - mx * my;
            total += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++count;
        }
    return total / double(count);
}

int Encode(const char* Bound, const char* In, const char* Out) {
    cGIF gif;
    const std::vector<uint8_t> bytes = ReadAll(In);
    if (!gif.LoadFromStream(bytes)) {
        std::fprintf(stderr, "cannot read %s\n", In);
        return 1;
    }
    cLossyOptions o;
    o.Bound = uint32_t(std::stoul(Bound));
    std::vector<uint8_t> out;
    const auto t0 = std::chrono::steady_clock::now();
    if (!EncodeLossy(gif, o, out)) {
        std::fprintf(stderr, "no lossy encoding of %s\n", In);
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::ofstream(Out, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    std::printf("%zu bytes in %.3f s\n", out.size(), s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--encode") return Encode(argv[2], argv[3], argv[4]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ORIGINAL RESULT | --encode E IN OUT\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> a = ReadAll(argv[1]), b = ReadAll(argv[2]);
    cGIFFrameStream sa, sb;
    if (!sa.Open(a) || !sb.Open(b)) {
        std::fprintf(stderr, "cannot read the files\n");
        return 1;
    }
    cGIFPlayer pa, pb;
    pa.Start(sa, eOddDisposal::Keep);
    pb.Start(sb, eOddDisposal::Keep);
    bool moreA = pa.Next(), moreB = pb.Next();
    if (!moreA || !moreB || pa.Box().Width() != pb.Box().Width() || pa.Box().Height() != pb.Box().Height()) {
        std::fprintf(stderr, "the files do not play on the same screen\n");
        return 1;
    }
    const int W = pa.Box().Width(), H = pa.Box().Height();
    uint64_t leftA = pa.Duration(), leftB = pb.Duration();
    double squared = 0, ssim = 0;
    uint64_t samples = 0, pictures = 0;
    int maxChannel = 0;
    uint32_t maxDistance2 = 0;
    std::vector<float> ya, yb;
    bool compare = true;
    while (moreA && moreB) {
        if (compare) {
            const auto& p = pa.Picture();
            const auto& q = pb.Picture();
            for (size_t i = 0; i < p.size(); ++i) {
                const uint32_t x = (p[i] & cGIFPlayer::kBackground) ? 0 : p[i];
                const uint32_t y = (q[i] & cGIFPlayer::kBackground) ? 0 : q[i];
                for (int s = 0; s < 24; s += 8) {
                    const int d = int(x >> s & 0xFF) - int(y >> s & 0xFF);
                    squared += double(d * d);
                    maxChannel = std::max(maxChannel, std::abs(d));
                }
                maxDistance2 = std::max(maxDistance2, ColourDistance2(x, y));
            }
            samples += 3 * p.size();
            Luma(p, ya);
            Luma(q, yb);
            ssim += Ssim(ya, yb, W, H);
            ++pictures;
            compare = false;
        }
        const uint64_t step = std::min(leftA, leftB);
        leftA -= step;
        leftB -= step;
        if (leftA == 0 && (moreA = pa.Next())) leftA = pa.Duration(), compare = true;
        if (leftB == 0 && (moreB = pb.Next())) leftB = pb.Duration(), compare = true;
    }
    const double mse = squared / double(std::max<uint64_t>(samples, 1));
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    std::printf("%.4f %.6f %d %.2f %llu\n", psnr, ssim / double(pictures), maxChannel, std::sqrt(double(maxDistance2)),
                (unsigned long long)pictures);
    return 0;
}
