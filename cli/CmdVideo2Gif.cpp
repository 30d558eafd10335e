// zopra-cli video2gif IN OUT.gif: a video's frames as an animated GIF on
// the 216-colour halftone palette (or, with --palette adaptive, on one made
// for the video), as the converter window saves a single file.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Commands.h"
#include "MediaCommands.h"
#include "Progress.h"
#include "cGIF.h"
#include "cMemoryBudget.h"
#include "cVideoReader.h"
#include "mDither8bpp.h"
#include "mGIFExt.h"
#include "mVideoConvert.h"

namespace zopra::cli {

namespace {

// Shows "reading NAME: frame n of N" on stderr, rewriting one line.
class cTerminalProgress : public iProgress {
public:
    explicit cTerminalProgress(std::string Name) : name_(std::move(Name)) {}
    int32_t Max() const override { return max_; }
    // A maximum of zero or less is stored as 1, so the total shown on the line is at least 1.
    void Max(int32_t New_Max) override { max_ = New_Max <= 0 ? 1 : New_Max; }
    int32_t Value() const override { return value_; }
    // Zero or less ends the display: the line is wiped, but only if one was drawn, so a run that
    // showed nothing sends no escape codes. A later positive value starts the line afresh.
    void Value(int32_t New_Value) override {
        value_ = New_Value;
        if (New_Value <= 0) {
            if (shown_) std::fprintf(stderr, "\r\033[K");
            shown_ = false;
            return;
        }
        // The carriage return goes back to the start of the line, and the escape sequence at the
        // end clears what a longer earlier text left there. No newline is written, so the next
        // call overwrites this one.
        std::fprintf(stderr, "\rreading %s: frame %d of %d\033[K", name_.c_str(), New_Value, max_);
        shown_ = true;
    }

private:
    std::string name_;
    int32_t max_ = 1;
    int32_t value_ = 0;
    bool shown_ = false;
};

// ParsePlainNumber turns down signs, spaces, leading zeros and values above hi, which is why v
// fits an int afterwards; only the lower bound is left to check here. For --delay (2 to 65535),
// "1" parses but is below lo, and "+5" does not parse; both end in the same UsageError. hi must
// not be negative, as it is cast to an unsigned type.
int ParseInt(const std::string& option, std::string_view text, int lo, int hi) {
    uint64_t v = 0;
    if (!ParsePlainNumber(text, uint64_t(hi), v) || int64_t(v) < lo)
        throw UsageError(option + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not '" + std::string(text) + "'");
    return int(v);
}

struct Options {
    std::string in;
    std::string out;
    // Empty means the option was not given, which the range checks have to tell apart from a
    // number.
    std::optional<int> first;
    std::optional<int> last;
    int delay = 0;  // 0: each frame's own delay
    std::optional<std::pair<int, int>> transparentAt;
    uint64_t budget = 0;  // 0: half the machine's memory
    eVideoPalette palette = eVideoPalette::Halftone;
};

// Options and file names may come in any order, and an option given twice keeps its last value.
// Each option takes the next argument as its value, whatever that looks like; the "--name=value"
// form is not split here.
Options ParseArgs(const Args& args) {
    Options o;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short to be an option and counts as a file name.
        if (a.size() > 1 && a[0] == '-') {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--first") {
                o.first = ParseInt(a, v, 1, 32767);
            } else if (a == "--last") {
                o.last = ParseInt(a, v, 1, 32767);
            } else if (a == "--delay") {
                // Browsers show delays of 0 and 1 as 10 hundredths.
                o.delay = ParseInt(a, v, 2, 65535);
            } else if (a == "--memory-budget") {
                o.budget = ParseMemoryBudget(v);
            } else if (a == "--palette") {
                const std::optional<eVideoPalette> p = VideoPaletteFromName(v);
                if (!p) throw UsageError("--palette takes halftone or adaptive, not '" + v + "'");
                o.palette = *p;
            } else if (a == "--transparent-at") {
                // Splits at the first comma: "12,34" gives X 12 and Y 34, while "1,2,3" leaves
                // "2,3" for Y, which ParseInt refuses.
                const size_t comma = v.find(',');
                if (comma == std::string::npos) throw UsageError("--transparent-at takes X,Y, not '" + v + "'");
                o.transparentAt = std::pair{ParseInt(a + " X", std::string_view(v).substr(0, comma), 0, 65534),
                                            ParseInt(a + " Y", std::string_view(v).substr(comma + 1), 0, 65534)};
            } else {
                throw UsageError("unknown option " + a);
            }
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) throw UsageError("video2gif takes a video and an output file");
    o.in = files[0];
    o.out = files[1];
    // Can be checked here only when both ends are given; a single one is compared with the video's
    // frame count after loading.
    if (o.first && o.last && *o.first > *o.last)
        throw UsageError("--first " + std::to_string(*o.first) + " is after --last " + std::to_string(*o.last));
    return o;
}

int CmdVideo2Gif(const Args& args) {
    const Options o = ParseArgs(args);
    // Comes before the video is opened, so that a refused output costs no decoding.
    if (const std::string refused = OutputRefusal(o.in, o.out); !refused.empty()) {
        ReportFileError(o.out, refused);
        return kExitFailed;
    }
    SilenceVideoLibraryMessages();

    cGIF gif;
    cProgress quiet;
    cTerminalProgress terminal(std::filesystem::path(o.in).filename().string());
    // Escape codes are of use only on a terminal; with stderr sent to a file or pipe the silent
    // object takes their place. The cast gives both branches of the conditional one common type.
    iProgress& progress = isatty(STDERR_FILENO) ? static_cast<iProgress&>(terminal) : quiet;
    // Only the frames asked for are kept: the memory budget and the limits
    // of a GIF apply to them, and to nothing the container merely states.
    cVideoLoadOptions load;
    load.Palette = o.palette;
    load.MemoryBudget = o.budget > 0 ? o.budget : cMemoryBudget::DefaultTotal();
    load.First = o.first.value_or(1);
    // ParseArgs accepts no --last below 1, so 0 is free to mean that none was given.
    load.Last = o.last.value_or(0);
    // A delay given replaces the video's timing: every frame shows.
    load.EveryFrame = o.delay != 0;
    int32_t framesInVideo = 0;
    load.FramesInVideo = &framesInVideo;
    const cStatus loaded = LoadVideo(o.in, gif, progress, load);
    const int first = load.First;
    // Tested before the load result, so that a range past the end gets this message and the usage
    // exit code even if loading failed because of it. A count still at 0 skips the test.
    if (framesInVideo > 0 && (first > framesInVideo || (o.last && *o.last > framesInVideo))) {
        ReportFileError(o.in, "the video has " + std::to_string(framesInVideo) + " frames; frames " +
                                  std::to_string(first) + " to " + std::to_string(o.last.value_or(framesInVideo)) +
                                  " are not all in it");
        return kExitUsage;
    }
    if (!loaded) {
        ReportFileError(o.in, loaded.Text());
        return kExitFailed;
    }
    const int count = gif.FramesCount();
    if (o.transparentAt) {
        const auto [x, y] = *o.transparentAt;
        // Frames are numbered from 1, so the count is also the number of the last frame.
        const cDib& lastFrame = gif.FrameDIBXOR(gif.FramesCount());
        // Coordinates start at 0: in a 320 x 240 frame the last valid pixel is 319,239, and X 320
        // is already outside.
        if (x >= lastFrame.Width() || y >= lastFrame.Height()) {
            ReportFileError(o.in, "--transparent-at " + std::to_string(x) + "," + std::to_string(y) +
                                      " lies outside the " + std::to_string(lastFrame.Width()) + " x " +
                                      std::to_string(lastFrame.Height()) + " frame");
            return kExitUsage;
        }
        // The colour index of that pixel of the last frame converted
        // becomes transparent in every frame.
        SetFramesTransparency(gif, true, PixelIndexAt(lastFrame, x, y), quiet);
    }

    // Without --delay every frame keeps the delay the video's timing gives it.
    if (const cStatus saved = SaveVideoGIF(gif, o.out, 1, int16_t(count), uint16_t(o.delay), o.palette); !saved) {
        ReportFileError(o.out, saved.Text());
        return kExitFailed;
    }
    // With an error code passed in, file_size reports failure without throwing. The GIF is already
    // saved by then, so the summary just prints 0 bytes and the command still succeeds.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(o.out, ec);
    int shortest = o.delay, longest = o.delay;
    // Without --delay the frames may differ, so their range is gathered: shortest starts at the
    // top, 65535, and longest at 0. Delays of 4, 3 and 4 print as "delays 3 to 4"; equal ones
    // print as a single "delay".
    if (o.delay == 0) {
        shortest = 65535;
        for (int16_t n = 1; n <= count; ++n) {
            shortest = std::min<int>(shortest, gif.FrameDelay(n));
            longest = std::max<int>(longest, gif.FrameDelay(n));
        }
    }
    const std::string delay = shortest == longest ? "delay " + std::to_string(shortest)
                                                  : "delays " + std::to_string(shortest) + " to " + std::to_string(longest);
    std::printf("%s: %d x %d, %d frame%s, %s, %llu bytes\n", o.out.c_str(), gif.ScreenWidth(), gif.ScreenHeight(),
                count, count == 1 ? "" : "s", delay.c_str(), ec ? 0ULL : static_cast<unsigned long long>(bytes));
    return kExitOk;
}

// Constructed during static initialisation, which puts the command in the list before main looks
// it up.
const CommandRegistration kRegistration{"video2gif", kVideo2GifSynopsis, CmdVideo2Gif};

}  // namespace

}  // namespace zopra::cli
