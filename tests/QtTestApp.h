// A QApplication for GoogleTest suites that drive widgets (offscreen): made
// before the first test of the process runs, destroyed after the last.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace zopra::test {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "zopra-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline const ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// The shared corpus, or an empty path when the tests run without it.
inline std::filesystem::path CorpusDir() {
    const char* dir = std::getenv("ZOPRA_SHARED_DIR");
    if (!dir || !*dir) return {};
    const std::filesystem::path p = std::filesystem::path(dir) / "corpus";
    return std::filesystem::is_directory(p) ? p : std::filesystem::path{};
}

// A corpus file, or ends the test (ZOPRA_NEED_SHARED) when it is not there.
#define ZOPRA_CORPUS_FILE(var, relative)                                              \
    const std::filesystem::path var = ::zopra::test::CorpusDir() / (relative);        \
    if (::zopra::test::CorpusDir().empty() || !std::filesystem::is_regular_file(var)) \
    ZOPRA_NEED_SHARED("shared corpus not found (ZOPRA_SHARED_DIR): " + std::string(relative))

}  // namespace zopra::test
