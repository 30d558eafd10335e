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

#include "../oracle/Corpus.h"
#include "mGIFOptimizer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

struct Config {
    int16_t method;
    bool secondPalette;
};

void PrintTo(const Config& c, std::ostream* os) {
    *os << (c.method == FrameDifferencing ? "differencing" : "rectangle") << (c.secondPalette ? ", second palette pass" : "");
}

std::string Name(const ::testing::TestParamInfo<Config>& info) {
    return std::string(info.param.method == FrameDifferencing ? "Differencing" : "Rectangle") +
           (info.param.secondPalette ? "SecondPalette" : "OnePalettePass");
}

class CorpusPlaysTheSame : public ::testing::TestWithParam<Config> {};

TEST_P(CorpusPlaysTheSame, AfterOptimization) {
    const fs::path corpusDir = corpus::Dir();
    if (corpusDir.empty()) ZOPRA_NEED_SHARED("no corpus: ZOPRA_SHARED_DIR is not set or holds none");
    const fs::path gifsame = corpusDir.parent_path() / "tools" / "gifsame.py";
    if (!fs::exists(gifsame) || !fs::exists("/usr/bin/python3")) ZOPRA_NEED_SHARED("gifsame.py or /usr/bin/python3 missing");

    const Config config = GetParam();
    const fs::path work = fs::path(::testing::TempDir()) /
                          ("zopra-optimizer-corpus-" + std::to_string(::getpid()) + "-" + Name({config, 0}));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path pairs = work / "pairs.tsv", results = work / "results.txt";
    std::ofstream pairList(pairs);
    std::vector<std::string> names;

    for (const corpus::File& file : corpus::Files()) {
        if (file.decodesOk != "yes") continue;
        // The referee decodes with giflib: files it cannot read prove nothing.
        if (!corpus::Giflib(file.path).Ok()) continue;
        cGIF gif;
        if (!gif.LoadFromFile(file.path) || gif.IsDamaged()) continue;
        cProgress progress;
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(OptimizeDocument(gif, {config.method, config.secondPalette, true, false}, progress)) << file.name;
        ASSERT_TRUE(gif.SaveToStream(bytes, 1, gif.FramesCount(), 0, &why)) << file.name << ": " << why;
        const fs::path out = work / (std::to_string(names.size()) + ".gif");
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        pairList << file.path.string() << '\t' << out.string() << '\n';
        names.push_back(file.name);
    }
    pairList.close();
    ASSERT_FALSE(names.empty());

    const std::string command = "/usr/bin/python3 '" + gifsame.string() + "' --batch < '" + pairs.string() + "' > '" +
                                results.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream verdicts(results);
    size_t n = 0, same = 0;
    for (std::string line; std::getline(verdicts, line); ++n) {
        if (line == "same")
            ++same;
        else if (n < names.size())
            ADD_FAILURE() << names[n] << ": " << line;
    }
    EXPECT_EQ(n, names.size()) << "gifsame.py gave no verdict for some files (exit status " << status << ")";
    EXPECT_EQ(same, names.size());
    fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPlaysTheSame,
                         ::testing::Values(Config{MinimumBoundingRectangle, true}, Config{MinimumBoundingRectangle, false},
                                           Config{FrameDifferencing, true}, Config{FrameDifferencing, false}),
                         Name);

}  // namespace
}  // namespace zopra::test
