// What every zopra-cli program shares: the command registry, the report's
// helpers, and the start that runs one command.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <span>
#include <string_view>

#include "AtomicFile.h"
#include "Commands.h"
#include "cMemoryBudget.h"

namespace zopra::cli {

namespace {

std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

#ifndef ZOPRA_VERSION
#define ZOPRA_VERSION "unknown"
#endif

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: zopra-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const auto& c : RegisteredCommands()) std::fprintf(to, "  zopra-cli %s\n", c.synopsis);
    std::fprintf(to, "  zopra-cli COMMAND --help   the usage of one command\n");
    std::fprintf(to, "  zopra-cli --help\n");
    std::fprintf(to, "  zopra-cli --version\n");
    std::fprintf(to, "\nexit status: 0 done, 1 a file failed, 2 usage error, 130 interrupted\n");
}

// Whether the arguments of a command ask for its usage: "--help" or "-h"
// before any "--" (after it they are file names).
bool AsksForHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// A message on one line: line breaks become blanks.
std::string OneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* synopsis, int (*run)(const Args&)) {
    auto& r = Registry();
    r.push_back({name, synopsis, run});
    std::sort(r.begin(), r.end(), [](const Command& a, const Command& b) { return std::string_view(a.name) < b.name; });
}

const std::vector<Command>& RegisteredCommands() { return Registry(); }

void ReportFileError(const std::string& file, const std::string& reason) {
    std::cerr << "zopra-cli: " << DisplayName(file) << ": " << DisplayName(reason) << "\n";
}

std::string DisplayName(const std::string& name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    auto escapeByte = [&out](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            escapeByte(c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            // One UTF-8 sequence, taken whole only when it is well formed
            // (no overlong forms, no surrogates, nothing above U+10FFFF) and
            // not a C1 control character.
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            if (c > 0xF4) len = 0;
            bool ok = len > 0 && i + len <= n;
            for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
            if (ok && len == 3) {
                const unsigned char d = p[i + 1];
                ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
            }
            if (ok && len == 4) {
                const unsigned char d = p[i + 1];
                ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
            }
            if (ok && len == 2 && c == 0xC2 && p[i + 1] < 0xA0) ok = false;  // U+0080..U+009F
            if (!ok) {
                escapeByte(c);
                ++i;
                continue;
            }
            out.append(name, i, len);
            i += len;
        }
    }
    return out;
}

bool ReadStandardInput(uint64_t Budget, std::vector<uint8_t>& Bytes, std::string& Why) {
    Bytes.clear();
    // A regular file says its size: one allocation, and a file larger than
    // the budget is refused unread.
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t at = std::max<off_t>(::lseek(STDIN_FILENO, 0, SEEK_CUR), 0);
        if (at < st.st_size && uint64_t(st.st_size - at) <= Budget) Bytes.reserve(size_t(st.st_size - at));
    }
    constexpr size_t kChunk = size_t(1) << 16;
    for (;;) {
        const size_t at = Bytes.size();
        // One byte past the budget is enough to know it is passed.
        const size_t room = size_t(std::min<uint64_t>(kChunk, Budget + 1 - std::min<uint64_t>(Budget, at)));
        // Grown by doubling, but never past the budget.
        if (at + room > Bytes.capacity())
            Bytes.reserve(size_t(std::min<uint64_t>(std::max(2 * Bytes.capacity(), at + room), Budget + 1)));
        Bytes.resize(at + room);
        const ssize_t got = ::read(STDIN_FILENO, Bytes.data() + at, room);
        if (got < 0 && errno == EINTR) {
            Bytes.resize(at);
            continue;
        }
        if (got < 0) {
            Why = std::string("cannot read standard input: ") + std::strerror(errno);
            Bytes = {};
            return false;
        }
        Bytes.resize(at + size_t(got));
        if (got == 0) return true;
        if (Bytes.size() > Budget) {
            Why = "too large for the memory budget: it needs more than " + std::to_string(Budget >> 20) +
                  " MB, the budget is " + std::to_string(Budget >> 20) + " MB";
            Bytes = {};
            return false;
        }
    }
}

bool WriteStandardOutput(std::span<const uint8_t> Bytes, std::string& Why) {
    std::fflush(stdout);
    for (size_t done = 0; done < Bytes.size();) {
        const ssize_t put = ::write(STDOUT_FILENO, Bytes.data() + done, std::min<size_t>(Bytes.size() - done, size_t(1) << 20));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Why = std::string("cannot write to standard output: ") + std::strerror(put < 0 ? errno : EIO);
            return false;
        }
        done += size_t(put);
    }
    return true;
}

void RefuseTerminalOutput() {
    if (::isatty(STDOUT_FILENO) == 1)
        throw ArgumentError("standard output is a terminal: send the GIF to a file or a pipe");
}

cInterruptWatch::cInterruptWatch() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM}) {
        // A signal the program was started to ignore (nohup, a background
        // job) stays ignored.
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || wake_ < 0) {
        // Without them the signals keep their usual effect.
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        if (signals_ >= 0) ::close(signals_);
        if (wake_ >= 0) ::close(wake_);
        signals_ = wake_ = -1;
        return;
    }
    thread_ = std::thread([this] { Watch(); });
}

cInterruptWatch::~cInterruptWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (signals_ >= 0) ::close(signals_);
    if (wake_ >= 0) ::close(wake_);
    // A signal that came after the watch ended has its usual effect now.
    if (signals_ >= 0) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void cInterruptWatch::Watch() {
    for (;;) {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info {};
        if (::read(signals_, &info, sizeof info) != ssize_t(sizeof info)) continue;
        if (token_.Requested()) EndBySignal(int(info.ssi_signo));
        token_.Request();
    }
}

std::string OutputRefusal(const std::string& In, const std::string& Out) {
    struct stat out {};
    if (::stat(Out.c_str(), &out) != 0) return {};  // a new name
    if (!S_ISREG(out.st_mode)) return S_ISDIR(out.st_mode) ? "is a folder" : "is not a regular file";
    struct stat in {};
    if (::stat(In.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return "is the input file; give another output";
    return {};
}

bool ParsePlainNumber(std::string_view Text, uint64_t Max, uint64_t& Value) {
    if (Text.empty() || (Text.size() > 1 && Text[0] == '0')) return false;
    uint64_t n = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9') return false;
        const auto digit = uint64_t(c - '0');
        if (n > (Max - digit) / 10) return false;
        n = n * 10 + digit;
    }
    Value = n;
    return true;
}

uint64_t ParseMemoryBudget(const std::string& text) {
    uint64_t n = 0;
    if (!ParsePlainNumber(text, std::numeric_limits<uint64_t>::max() >> 20, n) || n < 1)
        throw UsageError("--memory-budget needs a number of megabytes of at least 1, not '" + text + "'");
    return uint64_t(n) << 20;
}

uint64_t TakeMemoryBudget(Args& args) {
    static const std::string kOption = "--memory-budget";
    uint64_t budget = 0;
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            rest.insert(rest.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        }
        if (a == kOption) {
            if (i + 1 >= args.size()) throw UsageError(kOption + " needs a value");
            budget = ParseMemoryBudget(args[++i]);
        } else if (a.compare(0, kOption.size() + 1, kOption + "=") == 0) {
            budget = ParseMemoryBudget(a.substr(kOption.size() + 1));
        } else {
            rest.push_back(a);
        }
    }
    args = std::move(rest);
    return budget > 0 ? budget : cMemoryBudget::DefaultTotal();
}

namespace {

// Descriptors 0 to 2 that the caller left closed are opened on /dev/null:
// otherwise the next file opened takes that number, and whatever the
// program prints would land in it. Each is opened the other way round
// (standard input for writing, the outputs for reading), so that using it
// still fails as the closed descriptor did: a GIF for a closed standard
// output is not thrown away as if written.
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, and the lower ones are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd) std::_Exit(kExitFailed);
    }
}

// The report on standard output must have reached it: a run whose report
// was lost (a full disk, a closed pipe) did not succeed.
int CheckReportWritten(int rc) {
    std::cout.flush();
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
    if (!lost) return rc;
    std::fprintf(stderr, "zopra-cli: cannot write to standard output: %s\n", std::strerror(errno));
    return rc == kExitOk ? kExitFailed : rc;
}

int Dispatch(std::span<char*> argv) {
    if (argv.size() < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (name == "--version") {
        std::printf("zopra-cli %s\n", ZOPRA_VERSION);
        return kExitOk;
    }
    for (const auto& c : RegisteredCommands()) {
        if (name != c.name) continue;
        const Args args(argv.begin() + 2, argv.end());
        if (AsksForHelp(args)) {
            std::printf("usage: zopra-cli %s\n", c.synopsis);
            return kExitOk;
        }
        // Whatever a command throws ends it with one line and exit code 1,
        // never with an abort.
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::cerr << "zopra-cli " << name << ": " << e.what() << "\n";
            PrintUsage(stderr);
            return kExitUsage;
        } catch (const ArgumentError& e) {
            std::cerr << "zopra-cli " << name << ": " << DisplayName(e.what()) << "\n";
            return kExitUsage;
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::cerr << "zopra-cli: " << name << ": out of memory\n";
            return kExitFailed;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::cerr << "zopra-cli: " << name << ": internal error: " << OneLine(e.what()) << "\n";
            return kExitFailed;
        } catch (...) {
            std::fflush(stdout);
            std::cerr << "zopra-cli: " << name << ": internal error\n";
            return kExitFailed;
        }
    }
    std::cerr << "zopra-cli: unknown command '" << name << "'\n";
    PrintUsage(stderr);
    return kExitUsage;
}

}  // namespace

int Main(std::span<char*> argv) {
    OpenMissingStandardDescriptors();
    // A reader that goes away makes writes fail with EPIPE, which is
    // reported, instead of ending the program half-way through a file.
    ::signal(SIGPIPE, SIG_IGN);
    RemoveTemporaryFilesOnSignals();
    return CheckReportWritten(Dispatch(argv));
}

}  // namespace zopra::cli
