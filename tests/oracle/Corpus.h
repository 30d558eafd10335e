// The shared GIF corpus and giflib, for the corpus-wide tests and the
// benchmark: which files there are (every Nth with ZOPRA_CORPUS_SAMPLE=N) and
// a giflib decode of one of them.
#pragma once


#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../Giflib.h"
#include "../TestSupport.h"

namespace zopra::corpus {

struct File {
    std::filesystem::path path;  // absolute
    std::string name;            // relative to the corpus folder
    std::string decodesOk;       // INDEX.tsv: yes, partial or no
};

// The corpus folder, or an empty path when ZOPRA_SHARED_DIR is unset or holds
// no corpus index.
inline std::filesystem::path Dir() {
    const char* shared = std::getenv("ZOPRA_SHARED_DIR");
    if (!shared || !*shared) return {};
    std::filesystem::path dir = std::filesystem::path(shared) / "corpus";
    std::error_code ec;
    return std::filesystem::is_regular_file(dir / "INDEX.tsv", ec) ? dir : std::filesystem::path{};
}

// Every Nth file when ZOPRA_CORPUS_SAMPLE=N (N > 1), otherwise 1.
inline size_t SampleStep() {
    const char* s = std::getenv("ZOPRA_CORPUS_SAMPLE");
    if (!s) return 1;
    const long n = std::strtol(s, nullptr, 10);
    return n > 1 ? size_t(n) : 1;
}

// The files listed in INDEX.tsv, in its order, sampled as SampleStep says.
// Empty when there is no corpus.
inline std::vector<File> Files() {
    std::vector<File> files;
    const std::filesystem::path dir = Dir();
    if (dir.empty()) return files;
    std::ifstream index(dir / "INDEX.tsv");
    std::string line;
    std::getline(index, line);  // column names
    const size_t step = SampleStep();
    for (size_t row = 0; std::getline(index, line); ++row) {
        if (row % step != 0) continue;
        std::vector<std::string> cols;
        std::istringstream fields(line);
        for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
        if (cols.empty() || cols[0].empty()) continue;
        files.push_back({dir / cols[0], cols[0], cols.size() > 8 ? cols[8] : std::string{}});
    }
    return files;
}

using test::ReadBytes;

using test::Giflib;

}  // namespace zopra::corpus
