// Every corpus file that giflib decodes, optimized with each method, with and
// without the second palette pass, must save and play as the original does,
// as an independent player (gifsame.py, on giflib) sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "../GifSame.h"
#include "../oracle/Corpus.h"
#include "mGIFOptimizer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// One combination of method and palette setting; the whole corpus is run once for each.
struct Config {
    eMethod method;
    bool secondPalette;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Config.
// Without it, failures would print the parameter as raw bytes.
void PrintTo(const Config& c, std::ostream* os) {
    *os << (c.method == FrameDifferencing ? "differencing" : "rectangle") << (c.secondPalette ? ", second palette pass" : "");
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the text from PrintTo would not do. The name also becomes part of the work directory.
std::string Name(const ::testing::TestParamInfo<Config>& info) {
    return std::string(info.param.method == FrameDifferencing ? "Differencing" : "Rectangle") +
           (info.param.secondPalette ? "SecondPalette" : "OnePalettePass");
}

class CorpusPlaysTheSame : public ::testing::TestWithParam<Config> {};

TEST_P(CorpusPlaysTheSame, AfterOptimization) {
    const fs::path corpusDir = corpus::Dir();
    if (corpusDir.empty()) ZOPRA_NEED_SHARED("no corpus: ZOPRA_SHARED_DIR is not set or holds none");
    if (GifSameTool().empty()) ZOPRA_NEED_SHARED("gifsame.py or /usr/bin/python3 missing");

    const Config config = GetParam();
    // The process id and configuration name keep test processes running side by side out of each
    // other's files.
    const fs::path work = fs::path(::testing::TempDir()) /
                          ("zopra-optimizer-corpus-" + std::to_string(::getpid()) + "-" + Name({config, 0}));
    fs::remove_all(work);
    fs::create_directories(work);
    // Both lists grow together, so verdict n belongs to names[n] and to the output file n.gif.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> names;

    for (const corpus::File& file : corpus::Files()) {
        if (file.decodesOk != "yes") continue;
        // The referee decodes with giflib: files it cannot read prove nothing.
        if (!corpus::Giflib(file.path).Ok()) continue;
        cGIF gif;
        // Files that the program's own loader rejects or marks as damaged are left out, since
        // there is no complete original to compare with.
        if (!gif.LoadFromFile(file.path) || gif.IsDamaged()) continue;
        cProgress progress;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(OptimizeDocument(gif, {config.method, config.secondPalette, true, false}, progress)) << file.name;
        ASSERT_EQ(gif.SaveToStream(bytes, 1, gif.FramesCount(), 0).Text(), "") << file.name;
        const fs::path out = work / (std::to_string(names.size()) + ".gif");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the player reads it.
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        pairs.emplace_back(file.path.string(), out.string());
        names.push_back(file.name);
    }
    // If every file were passed over, the comparison below would succeed without testing anything.
    ASSERT_FALSE(names.empty());

    std::string why;
    // All pairs are judged in one call after the loop, so the outputs must stay on disk until
    // then.
    const std::vector<std::string> verdicts = GifSameVerdicts(pairs, &why);
    ASSERT_EQ(verdicts.size(), names.size()) << "gifsame.py gave no verdict for some files: " << why;
    for (size_t n = 0; n < verdicts.size(); ++n) EXPECT_EQ(verdicts[n], "same") << names[n];
    // Reached even when verdicts differ, because those are checked with EXPECT. A failed ASSERT
    // above returns earlier and leaves the directory, which the clearing at the start allows for.
    fs::remove_all(work);
}

// Both methods, each with and without the second palette pass.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPlaysTheSame,
                         ::testing::Values(Config{MinimumBoundingRectangle, true}, Config{MinimumBoundingRectangle, false},
                                           Config{FrameDifferencing, true}, Config{FrameDifferencing, false}),
                         Name);

}  // namespace
}  // namespace zopra::test
