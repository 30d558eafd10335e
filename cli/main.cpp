// zopra-cli: the Zopra engine without its window.
#include <cstdio>
#include <iostream>
#include <span>
#include <string_view>

#include "Commands.h"

namespace zopra::cli {

namespace {

struct Command {
    std::string_view name;
    std::string_view synopsis;
    int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"info", "info FILE...            describe the screen, loop and frames of GIF files", CmdInfo},
    {"resave", "resave IN OUT           read a GIF and write it again", CmdResave},
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: zopra-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(to, "  %.*s\n", int(c.synopsis.size()), c.synopsis.data());
    std::fprintf(to, "\n  zopra-cli --help       this text\n");
}

}  // namespace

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
    for (const auto& c : kCommands) {
        if (c.name != name) continue;
        const Args args(argv.begin() + 2, argv.end());
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::cerr << "zopra-cli " << name << ": " << e.what() << "\n";
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    std::cerr << "zopra-cli: unknown command '" << name << "'\n";
    PrintUsage(stderr);
    return kExitUsage;
}

}  // namespace zopra::cli

int main(int argc, char** argv) { return zopra::cli::Main(std::span<char*>(argv, size_t(argc))); }
