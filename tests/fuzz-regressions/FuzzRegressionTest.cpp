// Inputs that once made the fuzzer fail, one folder per fault. Each is read
// and written as the fuzzer does it: reading must not crash, and a file we
// manage to write must read back undamaged with the same frames and pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cGIF.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;

bool SamePixels(const cDib& a, const cDib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.hDib() != b.hDib()) return false;
    for (int32_t y = 0; a.hDib() && y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width())) != 0) return false;
    return true;
}

TEST(FuzzRegressions, EveryKeptInputReadsAndWritesSoundly) {
    const char* tests = std::getenv("ZOPRA_TESTS_DIR");
    ASSERT_NE(tests, nullptr) << "ZOPRA_TESTS_DIR is not set";
    const fs::path root = fs::path(tests) / "fuzz-regressions";
    std::vector<fs::path> inputs;
    for (const auto& fault : fs::directory_iterator(root))
        if (fault.is_directory())
            for (const auto& file : fs::directory_iterator(fault.path())) inputs.push_back(file.path());
    ASSERT_FALSE(inputs.empty()) << "no inputs under " << root;

    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream f(input, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        cGIF gif;
        gif.MaxPixels(1'000'000);
        if (!gif.LoadFromStream(bytes)) continue;
        gif.CoverPixelValues();
        std::vector<uint8_t> written;
        if (!gif.SaveToStream(written, 1, gif.FramesCount(), 0)) continue;

        cGIF again;
        ASSERT_TRUE(again.LoadFromStream(written));
        EXPECT_FALSE(again.IsDamaged()) << again.DamageReason();
        ASSERT_EQ(again.FramesCount(), gif.FramesCount());
        for (int16_t n = 1; n <= gif.FramesCount(); ++n)
            EXPECT_TRUE(SamePixels(gif.FrameDIBXOR(n), again.FrameDIBXOR(n))) << "frame " << n;
    }
}

}  // namespace
}  // namespace zopra
