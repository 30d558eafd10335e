// The browsers' verdict on pairs of files: the shared tool gifsame.py, which
// plays both files of each pair with giflib's decoding and browser timing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace zopra::test {

// gifsame.py, or an empty path when it (or python3) is not there.
inline std::filesystem::path GifSameTool() {
    const char* shared = std::getenv("ZOPRA_SHARED_DIR");
    if (!shared || !*shared) return {};
    const std::filesystem::path tool = std::filesystem::path(shared) / "tools" / "gifsame.py";
    if (!std::filesystem::exists(tool) || !std::filesystem::exists("/usr/bin/python3")) return {};
    return tool;
}

// One verdict per pair of files (original, result), in order: "same", or
// what differs. Fewer verdicts than pairs when the tool stopped early (its
// standard error then goes to Why).
inline std::vector<std::string> GifSameVerdicts(const std::vector<std::pair<std::string, std::string>>& Pairs,
                                                std::string* Why = nullptr) {
    TempDir work;
    {
        std::ofstream list(work / "pairs.tsv");
        for (const auto& [a, b] : Pairs) list << a << '\t' << b << '\n';
    }
    const ProgramRun r = RunProgram("/usr/bin/python3", {GifSameTool().string(), "--batch"}, {.input = work / "pairs.tsv"});
    if (Why) *Why = r.err;
    std::vector<std::string> verdicts;
    std::istringstream lines(r.out);
    for (std::string line; verdicts.size() < Pairs.size() && std::getline(lines, line);) verdicts.push_back(line);
    return verdicts;
}

}  // namespace zopra::test
