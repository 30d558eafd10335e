// zopra-cli: the Zopra engine without its window.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <span>
#include <string_view>

#include "Commands.h"

namespace zopra::cli {

namespace {

std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: zopra-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const auto& c : RegisteredCommands()) std::fprintf(to, "  zopra-cli %s\n", c.synopsis);
    std::fprintf(to, "  zopra-cli --help\n");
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
    std::cerr << "zopra-cli: " << file << ": " << reason << "\n";
}

int Main(std::span<char*> argv) {
    if (argv.size() < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const auto& c : RegisteredCommands()) {
        if (name != c.name) continue;
        const Args args(argv.begin() + 2, argv.end());
        // Whatever a command throws ends it with one line and exit code 1,
        // never with an abort.
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::cerr << "zopra-cli " << name << ": " << e.what() << "\n";
            PrintUsage(stderr);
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

}  // namespace zopra::cli

int main(int argc, char** argv) { return zopra::cli::Main(std::span<char*>(argv, size_t(argc))); }
