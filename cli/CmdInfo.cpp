// zopra-cli info FILE...: the screen, loop and frames of GIF files.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "cGIF.h"

namespace zopra::cli {

namespace {

std::string LoopText(const cGIF& gif) {
    if (!gif.LoopExtension()) return "no loop extension (plays once)";
    if (gif.AnimationLoops() == 0) return "loops forever";
    return "loop count " + std::to_string(uint16_t(gif.AnimationLoops()));
}

void Describe(const std::string& file, const cGIF& gif) {
    std::printf("%s: screen %d x %d, %d frame%s, %s\n", file.c_str(), uint16_t(gif.ScreenWidth()),
                uint16_t(gif.ScreenHeight()), gif.FramesCount(), gif.FramesCount() == 1 ? "" : "s",
                LoopText(gif).c_str());
    if (gif.GlobalPaletteExists())
        std::printf("  global palette %d entries%s, background index %d\n", gif.GlobalPaletteEntries(),
                    gif.GlobalPaletteSorted() ? " (sorted)" : "", gif.ScreenBackgroundColorIndex());
    else
        std::printf("  no global palette\n");
    if (gif.IsDamaged()) std::printf("  damaged: %s\n", gif.DamageReason().c_str());
    for (int k = 1; k <= gif.FramesCount(); ++k) {
        const auto n = int16_t(k);
        const cDib& xr = gif.FrameDIBXOR(n);
        std::string transparency = "opaque";
        if (gif.FrameUseTransparentColor(n))
            transparency = "transparent " + std::to_string(gif.FrameTransparentColorIndex(n));
        std::printf("  frame %d: at %d,%d size %d x %d, delay %d, disposal %d, %s, %s palette %d, %s\n", n,
                    gif.FrameLeft(n), gif.FrameTop(n), xr.Width(), xr.Height(), uint16_t(gif.FrameDelay(n)),
                    gif.FrameDisposalMethod(n), transparency.c_str(),
                    gif.LocalPaletteUsed(n) ? "local" : "global", gif.LocalPaletteEntries(n),
                    gif.FrameInterlaced(n) ? "interlaced" : "not interlaced");
    }
}

}  // namespace

namespace {

int CmdInfo(const Args& args) {
    if (args.empty()) throw UsageError("info needs at least one file");
    int rc = kExitOk;
    for (const auto& file : args) {
        cGIF gif;
        std::string why;
        if (!gif.LoadFromFile(file, &why)) {
            std::fflush(stdout);
            ReportFileError(file, why);
            rc = kExitFailed;
            continue;
        }
        Describe(file, gif);
    }
    return rc;
}

const CommandRegistration kRegistration{"info", "info FILE...           screen, loop count and one line per frame of GIF files", CmdInfo};

}  // namespace

}  // namespace zopra::cli
