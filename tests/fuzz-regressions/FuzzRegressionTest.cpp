// Inputs that once made the GIF fuzzer fail, one folder per fault, replayed
// with the fuzzer's own check: reading must not crash, and a file we manage to
// write must read back undamaged with the same frames, pixels and attributes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../fuzz/RoundTrip.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;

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
        std::ifstream f(input, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        EXPECT_EQ(fuzz::RoundTripFault(bytes), "") << input;
    }
}

}  // namespace
}  // namespace zopra
