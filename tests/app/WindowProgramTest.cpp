// The window program as it is started: a signal that ends it (SIGTERM when
// the session closes, SIGHUP, Ctrl+C) is caught from its start; the window
// then ends in order (a run cancelled, its writes whole, the settings
// saved) and the program ends as the signal asks. A second signal during
// that goes through the handler that removes the temporary files of writes
// under way (shown with the writer itself).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// The signals the process catches, from /proc (0 when it cannot be read).
uint64_t CaughtSignals(pid_t Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool Catches(uint64_t Mask, int Signal) { return (Mask >> (Signal - 1)) & 1u; }

TEST(WindowProgram, SignalsEndTheWindowInOrderAndAsTheySay) {
    const fs::path program = ZOPRA_APP_BUILT;
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir home;
        fs::create_directories(home / "config" / "Zopra");
        // Its own settings, and a folder of its own to list at start.
        const std::string ini = "[Folders]\nBrowseFolder=" + home.Path().string() + "\n";
        WriteBytes(home / "config" / "Zopra" / "Zopra.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + home.Path().string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_RUNTIME_DIR=" + home.Path().string()};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = program.string();
        char* argv[] = {name.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);

        // The program catches the signal soon after its start, and then
        // runs on (its window open) until the signal comes.
        uint64_t caught = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Catches(caught, sig) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            caught = CaughtSignals(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        const bool stillRunning = ::waitpid(pid, &status, WNOHANG) == 0;
        EXPECT_TRUE(stillRunning);
        EXPECT_TRUE(Catches(caught, SIGTERM) && Catches(caught, SIGHUP) && Catches(caught, SIGINT))
            << std::hex << caught;
        ::kill(pid, sig);
        if (stillRunning) ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        // It saved its settings on its way out, and left nothing else.
        const std::string saved = ReadText(home / "config" / "Zopra" / "Zopra.ini");
        EXPECT_NE(saved, ini);
        EXPECT_NE(saved.find("BrowseFolder=" + home.Path().string()), std::string::npos) << saved;
        for (const auto& e : fs::recursive_directory_iterator(home.Path()))
            EXPECT_EQ(e.path().filename().string().rfind(".zopra-", 0), std::string::npos) << e.path();
    }
}

}  // namespace
}  // namespace zopra::test
