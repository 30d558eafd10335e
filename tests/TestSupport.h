// Helpers shared by the test folders: whole files read and written,
// temporary folders, and zopra-cli (or any program) run as a user runs it.
// Free of GoogleTest, so that the benchmarks may use it too.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zopra::test {

// Whether the tests run in continuous integration (CI set), where the shared
// corpus and its tools must be there.
inline bool InCI() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

}  // namespace zopra::test

// Ends a test that needs the shared corpus or its tools when they are not
// there: skipped on a developer's machine, failed in CI.
#define ZOPRA_NEED_SHARED(message)                             \
    do {                                                       \
        if (::zopra::test::InCI()) GTEST_FAIL() << (message);  \
        GTEST_SKIP() << (message);                             \
    } while (0)

namespace zopra::test {

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes the bytes as the whole file, making its folder first.
inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zopra-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// The names of the files below a folder (sub-folders included), relative
// to it and sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (!e.is_directory()) names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// zopra-cli: ZOPRA_CLI, or failing that the path it is built at where the
// test target defines ZOPRA_CLI_BUILT; empty when neither says.
inline std::string CliPath() {
    if (const char* path = std::getenv("ZOPRA_CLI"); path && *path) return path;
#ifdef ZOPRA_CLI_BUILT
    return ZOPRA_CLI_BUILT;
#else
    return {};
#endif
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;  // empty when merged into out
    // The most memory the program (or any program it waited for) held at
    // once, in kilobytes.
    long maxRssKb = 0;
};

struct RunSettings {
    std::filesystem::path input = "/dev/null";  // standard input
    std::filesystem::path workDir{};            // empty: the test's own
    bool mergeErr = false;                      // standard error into out
    bool closeOut = false;                      // start with standard output closed
    std::filesystem::path output{};             // standard output into this file instead
    int runAsUser = -1;                         // a user id to run as (needs root)
};

// Runs a program with the arguments and collects its exit code (128 + the
// signal when a signal ended it), standard output and standard error.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const RunSettings& settings = {}) {
    TempDir capture;
    const std::filesystem::path outFile = capture / "stdout", errFile = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, settings.input.c_str(), O_RDONLY, 0);
    if (settings.closeOut)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, settings.output.empty() ? outFile.c_str() : settings.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (settings.mergeErr && !settings.closeOut)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!settings.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, settings.workDir.c_str());
    // Started through the measuring program where there is one, so that the
    // memory counted is the program's own (see tests/PeakMemory.cpp).
    const char* probe = std::getenv("ZOPRA_PEAK_MEMORY");
    const bool measured = probe && *probe && settings.runAsUser < 0;
    const std::filesystem::path peakFile = capture / "peak";
    std::vector<std::string> all;
    if (measured) all = {probe, peakFile.string()};
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramRun r;
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (settings.runAsUser >= 0) {
        // posix_spawn has no user switch: fork, drop to the user, exec.
        pid = fork();
        if (pid == 0) {
            const int in = open(settings.input.c_str(), O_RDONLY);
            const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0), dup2(out, 1), dup2(settings.mergeErr ? out : err, 2);
            if (!settings.workDir.empty() && chdir(settings.workDir.c_str()) != 0) _exit(126);
            if (setgroups(0, nullptr) != 0 || setgid(gid_t(settings.runAsUser)) != 0 ||
                setuid(uid_t(settings.runAsUser)) != 0)
                _exit(126);
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
    }
    if (pid > 0 || (settings.runAsUser < 0 && posix_spawn(&pid, all[0].c_str(), &actions, &attr, argv.data(), environ) == 0)) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        r.maxRssKb = usage.ru_maxrss;
        if (measured) {
            std::ifstream peak(peakFile);
            long kb = 0;
            if (peak >> kb) r.maxRssKb = kb;
        }
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    r.out = ReadText(outFile);
    if (!settings.mergeErr) r.err = ReadText(errFile);
    return r;
}

}  // namespace zopra::test
