// The commands of zopra-cli. Each takes its arguments (after the command
// name) and returns the exit code; a UsageError thrown from a command makes
// main print the usage and exit with 2.
#pragma once

#include <signal.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Progress.h"

namespace zopra::cli {

using Args = std::vector<std::string>;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Arguments that parse but cannot be used (a folder that does not exist,
// say): main prints the one line and exits with 2, without the usage.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// SIGINT or SIGTERM stopped the run (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

// The file name that stands for standard input or output.
inline bool IsStandardStream(const std::string& Name) { return Name == "-"; }
// Reads all of standard input (a pipe too) into Bytes. False, with why, when
// it cannot be read or more than Budget bytes arrive (the memory budget's
// refusal); what arrived is then dropped.
bool ReadStandardInput(uint64_t Budget, std::vector<uint8_t>& Bytes, std::string& Why);
// Writes Bytes to standard output, whole; false, with why, when it cannot.
bool WriteStandardOutput(std::span<const uint8_t> Bytes, std::string& Why);
// Throws an ArgumentError when standard output is a terminal, where the
// bytes of a GIF are of no use.
void RefuseTerminalOutput();


// Prints "zopra-cli: FILE: reason" on stderr, the name escaped as
// DisplayName does.
void ReportFileError(const std::string& file, const std::string& reason);

// A file name as it may be shown on one line of a table or message: valid
// UTF-8 apart from control characters stays as it is; a backslash, control
// characters and bytes that are not UTF-8 are written as escapes (\\, \n,
// \t, \xHH).
std::string DisplayName(const std::string& name);

// Why Out must not be written by a command reading In: empty when Out is a
// new name or a regular file other than In.
std::string OutputRefusal(const std::string& In, const std::string& Out);

// Whether Text is a whole number written plainly: decimal digits only, no
// sign, space or leading zero (so "010", "+10" and " 10" are refused, as a
// number meant otherwise could be), no larger than Max; Value gets it.
bool ParsePlainNumber(std::string_view Text, uint64_t Max, uint64_t& Value);

// --memory-budget MB: a number of megabytes of at least 1, as bytes; a
// UsageError otherwise.
uint64_t ParseMemoryBudget(const std::string& text);
// Takes "--memory-budget MB" (or "--memory-budget=MB") out of args, which
// then hold the rest; a "--" ends the options and is taken out as well.
// The budget in bytes: the one given, or by default half the machine's
// memory (cMemoryBudget::DefaultTotal).
uint64_t TakeMemoryBudget(Args& args);

// While it lives, SIGINT and SIGTERM stop the work instead of ending the
// program: the first one asks Token() to stop (a batch run then starts no
// further file and abandons the ones under way, whose temporary files go),
// a second one ends the program as the signal would have (temporary files
// removed). Make it before any thread starts, so that they all leave these
// signals to it; a signal the program was started to ignore stays ignored.
class cInterruptWatch {
public:
    cInterruptWatch();
    ~cInterruptWatch();
    cInterruptWatch(const cInterruptWatch&) = delete;
    cInterruptWatch& operator=(const cInterruptWatch&) = delete;

    const cStopToken& Token() const noexcept { return token_; }
    bool Interrupted() const noexcept { return token_.Requested(); }

private:
    void Watch();

    cStopToken token_;
    sigset_t previous_{};
    int signals_ = -1;  // signalfd
    int wake_ = -1;     // eventfd that ends the watch
    std::thread thread_;
};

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

// Runs the command argv names with the rest of argv; returns the exit code.
int Main(std::span<char*> argv);

}  // namespace zopra::cli
