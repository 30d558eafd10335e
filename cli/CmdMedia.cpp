// palette and video2gif in zopra-cli: listed with the other commands, and
// run by handing the process over to zopra-cli-media, which alone loads Qt
// and FFmpeg.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "MediaCommands.h"

#ifndef ZOPRA_MEDIA_INSTALL_DIR
#define ZOPRA_MEDIA_INSTALL_DIR "../libexec/zopra"
#endif

namespace zopra::cli {

namespace {

namespace fs = std::filesystem;

// Where zopra-cli-media is: beside this program (the build tree), or in the
// folder it is installed to, relative to this program's.
fs::path MediaProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const fs::path& candidate : {self.parent_path() / kMediaProgram,
                                      self.parent_path() / ZOPRA_MEDIA_INSTALL_DIR / kMediaProgram}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
    }
    return {};
}

int HandOver(const char* command, const Args& args) {
    const fs::path program = MediaProgram();
    if (program.empty()) {
        ReportFileError(kMediaProgram, "not found beside zopra-cli: palette and video2gif need it");
        return kExitFailed;
    }
    std::vector<std::string> all{"zopra-cli", command};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ReportFileError(program.string(), std::string("cannot start: ") + std::strerror(errno));
    return kExitFailed;
}

int CmdPalette(const Args& args) { return HandOver("palette", args); }
int CmdVideo2Gif(const Args& args) { return HandOver("video2gif", args); }

const CommandRegistration kPalette{"palette", kPaletteSynopsis, CmdPalette};
const CommandRegistration kVideo2Gif{"video2gif", kVideo2GifSynopsis, CmdVideo2Gif};

}  // namespace

}  // namespace zopra::cli
