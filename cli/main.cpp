// zopra-cli: the Zopra engine without its window.
#include <algorithm>
#include <cstdio>
#include <iostream>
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
