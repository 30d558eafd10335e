// The commands of zopra-cli. Each takes its arguments (after the command
// name) and returns the exit code; a UsageError thrown from a command makes
// main print the usage and exit with 2.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zopra::cli {

using Args = std::vector<std::string>;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints "zopra-cli: FILE: reason" on stderr.
void ReportFileError(const std::string& file, const std::string& reason);

// A command registers itself from its own source file:
//   static const CommandRegistration kInfo{"info", "info FILE...   describe ...", CmdInfo};
// main lists the registered commands in the usage text in name order.
struct Command {
    const char* name;
    const char* synopsis;  // one usage line, starting with the name
    int (*run)(const Args&);
};
struct CommandRegistration {
    CommandRegistration(const char* name, const char* synopsis, int (*run)(const Args&));
};
const std::vector<Command>& RegisteredCommands();

}  // namespace zopra::cli
