// MeasureGIF against the reader: the frames, pixels and bitmap memory it
// counts without decoding are what a read then holds, on every GIF of the
// shared corpus and the fuzz inputs kept with the tests (damaged files,
// stray bytes and odd blocks included), with the usual and a tiny pixel limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "GIFMeasure.h"
#include "cGIF.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;

// An unset or empty variable adds no folder, so the list can be empty; the caller has to deal with
// that. The extension is compared exactly, so a file ending in .GIF is passed over.
std::vector<fs::path> GifFiles() {
    std::vector<fs::path> folders;
    if (const char* shared = std::getenv("ZOPRA_SHARED_DIR"); shared && *shared)
        folders.push_back(fs::path(shared) / "corpus");
    if (const char* tests = std::getenv("ZOPRA_TESTS_DIR"); tests && *tests) {
        folders.push_back(fs::path(tests) / "fuzz");
        folders.push_back(fs::path(tests) / "fuzz-regressions");
    }
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // With the error_code overloads a folder that does not exist sets ec and the loop body
        // never runs. An error during the walk ends that folder but keeps the files found before
        // it.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".gif") files.push_back(it->path());
    }
    return files;
}

TEST(MeasureGIF, CountsWhatTheReaderHolds) {
    const std::vector<fs::path> files = GifFiles();
    if (files.empty()) ZOPRA_NEED_SHARED("no GIF files (set ZOPRA_SHARED_DIR or ZOPRA_TESTS_DIR)");
    size_t measured = 0;
    for (const fs::path& file : files) {
        const std::vector<uint8_t> bytes = test::ReadBytes(file);
        // The small limit makes frames drop out: 70 x 70 is 4900 pixels and fits, 71 x 71 is 5041
        // and does not.
        for (const uint64_t limit : {uint64_t(1) << 30, uint64_t(5000)}) {
            SCOPED_TRACE(file.string() + " with a limit of " + std::to_string(limit) + " pixels");
            cGIF gif;
            gif.MaxPixels(limit);
            const bool read = bool(gif.LoadFromStream(bytes));
            const cGIFMeasure m = MeasureGIF(bytes, limit);
            ASSERT_EQ(m.IsGIF, read);
            if (!read) continue;
            uint64_t pixels = 0, memory = 0, largest = 0;
            // The counter is an int because a document may hold 32767 frames: an int16_t could not
            // step past the last one to end the loop.
            for (int k = 1; k <= gif.FramesCount(); ++k) {
                const auto n = int16_t(k);
                const cDib& xr = gif.FrameDIBXOR(n);
                // A frame without a bitmap still counts in Frames but adds nothing to the pixel
                // and byte sums.
                if (!xr.hDib()) continue;
                pixels += uint64_t(xr.Width()) * uint64_t(xr.Height());
                const uint64_t bytesOfFrame = uint64_t(xr.Size()) + uint64_t(gif.FrameDIBAND(n).Size());
                memory += bytesOfFrame;
                largest = std::max(largest, bytesOfFrame);
            }
            ASSERT_EQ(m.Frames, gif.FramesCount());
            ASSERT_EQ(m.FramePixels, pixels);
            ASSERT_EQ(m.BitmapBytes, memory);
            ASSERT_EQ(m.LargestBitmapBytes, largest);
            ASSERT_EQ(m.ScreenPixels, uint64_t(gif.ScreenWidth()) * gif.ScreenHeight());
            // The reader keeps no figure to match these two, so they are held to upper bounds.
            ASSERT_LE(m.CoveredPixels, m.ScreenPixels);
            ASSERT_LE(m.LargestImageData, bytes.size());
            ++measured;
        }
    }
    // Without this the test would pass even if every file had been refused as not a GIF.
    EXPECT_GT(measured, 0u);
}

}  // namespace
}  // namespace zopra
