// zopra-cli info FILE...: the screen, loop and frames of GIF files. Their
// pixels are not needed and not kept: a file is read into its outline.
#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "Commands.h"
#include "GIFMeasure.h"
#include "GIFOutline.h"
#include "MemoryNeed.h"
#include "cGIF.h"
#include "cInputFile.h"

namespace zopra::cli {

namespace {

// A count is looked at only once the extension is known to be there: 0 then means forever, and 3
// gives "loop count 3".
std::string LoopText(const cGIF& gif) {
    if (!gif.LoopExtension()) return "no loop extension (plays once)";
    if (gif.AnimationLoops() == 0) return "loops forever";
    return "loop count " + std::to_string(gif.AnimationLoops());
}

// Needs an outline that ReadOutline filled with success: FrameSizes must have an entry for each
// frame the document counts.
void Describe(const std::string& file, const cGIFOutline& outline, const cGIFMeasure& measure) {
    const cGIF& gif = outline.Document;
    // Every image the file holds, also those past the frames Zopra reads.
    const uint64_t frames = std::max<uint64_t>(uint64_t(gif.FramesCount()), measure.DeclaredFrames);
    std::printf("%s: screen %d x %d, %llu frame%s, %s\n", file.c_str(), gif.ScreenWidth(), gif.ScreenHeight(),
                static_cast<unsigned long long>(frames), frames == 1 ? "" : "s", LoopText(gif).c_str());
    if (gif.GlobalPaletteExists())
        std::printf("  global palette %d entries%s, background index %d\n", gif.GlobalPaletteEntries(),
                    gif.GlobalPaletteSorted() ? " (sorted)" : "", gif.ScreenBackgroundColorIndex());
    else
        std::printf("  no global palette\n");
    // Tested before IsDamaged, so that a file past the limits is never printed as damaged.
    if (gif.Damage().Code == eError::BeyondLimits) {
        // A valid file Zopra cannot take whole: no damage of it.
        std::printf("  %s\n", gif.DamageReason().c_str());
        // With 5 images declared and 3 read, the first line says 5 frames, three are listed and
        // this names frame 3 as the last.
        if (frames > uint64_t(gif.FramesCount()))
            std::printf("  (the frames after frame %d are not listed)\n", int(gif.FramesCount()));
    } else if (gif.IsDamaged()) {
        std::printf("  damaged: %s\n", gif.DamageReason().c_str());
    }
    for (int k = 1; k <= gif.FramesCount(); ++k) {
        // The counter itself is an int: an int16_t one would wrap at 32767 frames and never end
        // the loop.
        const auto n = int16_t(k);
        // Frames are numbered from 1, the sizes from 0: frame 1 has FrameSizes[0].
        const cGIFOutline::cSize size = outline.FrameSizes[size_t(k - 1)];
        std::string transparency = "opaque";
        if (gif.FrameUseTransparentColor(n))
            transparency = "transparent " + std::to_string(gif.FrameTransparentColorIndex(n));
        std::printf("  frame %d: at %d,%d size %d x %d, delay %d, disposal %d, %s, %s palette %d, %s\n", n,
                    gif.FrameLeft(n), gif.FrameTop(n), size.Width, size.Height, gif.FrameDelay(n),
                    gif.FrameDisposalMethod(n), transparency.c_str(),
                    gif.LocalPaletteUsed(n) ? "local" : "global", gif.LocalPaletteEntries(n),
                    gif.FrameInterlaced(n) ? "interlaced" : "not interlaced");
    }
}

}  // namespace

namespace {

// Reads file (standard input for "-") into outline, within the memory
// budget; false with why.
bool ReadOutline(const std::string& file, uint64_t budget, cGIFOutline& outline, cGIFMeasure& measure,
                 std::string& why) {
    // Both owners live until the function returns, because bytes is only a view into one of them.
    cInputFile input;
    std::vector<uint8_t> piped;
    std::span<const uint8_t> bytes;
    if (IsStandardStream(file)) {
        if (!ReadStandardInput(budget, piped, why)) return false;
        bytes = piped;
    } else {
        if (const cStatus read = input.OpenRead(file); !read) {
            why = read.Text();
            return false;
        }
        bytes = input.Bytes();
    }
    if (bytes.empty()) {
        why = "the file is empty";
        return false;
    }
    // Measured before the outline is built, so that a file needing too much is refused first;
    // Describe uses the measure again for its frame count.
    measure = MeasureGIF(bytes, outline.Document.MaxPixels());
    if (const uint64_t need = GIFOutlineNeed(measure); need > budget) {
        why = MemoryBudgetRefusal(need, budget);
        return false;
    }
    // An allocation can fail even within the budget. Caught here, it costs this one file; left to
    // Dispatch, it would end the command with the remaining files unread.
    try {
        const cStatus read = ReadGIFOutline(bytes, outline);
        if (!read) why = read.Text();
        return bool(read);
    } catch (const std::bad_alloc&) {
        outline = {};
        why = "out of memory";
        return false;
    }
}

// The budget option is taken out of a copy of the arguments, and what stays is the file names. The
// budget holds for each file by itself, not for their sum.
int CmdInfo(const Args& args) {
    Args files = args;
    const uint64_t budget = TakeMemoryBudget(files);
    if (files.empty()) throw UsageError("info needs at least one file");
    int rc = kExitOk;
    for (const auto& file : files) {
        // Declared inside the loop, so one file's outline is freed before the next is read.
        cGIFOutline outline;
        cGIFMeasure measure;
        std::string why;
        if (!ReadOutline(file, budget, outline, measure, why)) {
            // Brings out the reports printed so far, so that the error on stderr follows them.
            std::fflush(stdout);
            ReportFileError(file, why);
            // Stays set: later files that succeed do not clear it.
            rc = kExitFailed;
            continue;
        }
        Describe(file, outline, measure);
    }
    return rc;
}

// Its constructor adds the command to the registry during static initialization, before Dispatch
// looks names up.
const CommandRegistration kRegistration{
    "info",
    "info FILE...           screen, loop count and one line per frame of GIF files (- reads standard input)\n"
    "      --memory-budget MB  memory a file may take (default: half the machine's)",
    CmdInfo};

}  // namespace

}  // namespace zopra::cli
