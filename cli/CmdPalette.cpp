// zopra-cli palette IN OUT.gif: reduces an image to a palette (optionally
// with error diffusion and noise) and saves it as a one-frame GIF.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "MediaCommands.h"
#include "cMemoryBudget.h"
#include "cDIB32.h"
#include "cDIBFilter.h"
#include "cDither8bpp.h"
#include "mIndexedGIF.h"
#include "cPal32.h"
#include "mQtImage.h"

namespace zopra::cli {

namespace {

// The octree palette is built on the image reduced to fit this box.
constexpr int32_t kOctreeBox = 100;
// GIF stores width and height as 16-bit fields, so a longer side could not be written to the file.
constexpr int32_t kMaxGifSide = 65535;

// Selects the builder in MakePalette and the dithering call in CmdPalette, where Grey takes one
// path and the other three share the second.
enum class Kind { Grey, HalfTone, WebSafe, Octree };

// The defaults describe a complete run, so two file names alone are enough. The defaults of kind,
// level and paletteText belong together: change one and the report may name a palette that was not
// built.
struct Options {
    std::string in, out;
    Kind kind = Kind::Octree;
    int32_t level = 256;  // grey level code, halftone level code or octree entries
    std::string paletteText = "octree:256";
    // Red, green and blue weights in thousandths, so 1000 means 1.0. Only the octree palette uses
    // them.
    int32_t weights[3] = {1000, 1000, 1000};
    bool diffuse = false;
    int32_t noise = 0;
    // -1 means no entry was asked for, and it also keeps the closing note about a missing entry
    // from printing.
    int32_t transparent = -1;
    uint64_t budget = 0;  // the memory the image may take; 0: half the machine's
};

// Both bounds are inclusive. The bounds must not be negative, because hi is cast to an unsigned
// type before the call.
int32_t ParseInt(std::string_view text, int32_t lo, int32_t hi, const std::string& what) {
    uint64_t v = 0;
    if (!ParsePlainNumber(text, uint64_t(hi), v) || int64_t(v) < lo)
        throw UsageError(what + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + std::string(text) + "'");
    return int32_t(v);
}

// When --palette is repeated the last one wins: each form sets kind again, and each kind that
// reads level sets that too. Web-safe leaves level alone because nothing reads it for that kind.
void ParsePalette(Options& o, const std::string& text) {
    o.paletteText = text;
    if (text == "bw" || text == "grey16" || text == "grey256") {
        o.kind = Kind::Grey;
        o.level = text == "bw" ? 0 : text == "grey16" ? 1 : 2;
    } else if (text == "websafe") {
        o.kind = Kind::WebSafe;
    } else if (text.rfind("halftone:", 0) == 0) {
        o.kind = Kind::HalfTone;
        const std::string n = text.substr(9);
        constexpr const char* kSizes[] = {"8", "27", "64", "125", "216"};
        // -1 marks "no match yet". The level code is the position in kSizes, so "halftone:64"
        // gives 2; the text must match exactly, so "064" is refused.
        o.level = -1;
        for (int32_t i = 0; i < 5; ++i)
            if (n == kSizes[i]) o.level = i;
        if (o.level < 0) throw UsageError("a halftone palette has 8, 27, 64, 125 or 216 colours, not '" + n + "'");
    } else if (text.rfind("octree:", 0) == 0) {
        o.kind = Kind::Octree;
        o.level = ParseInt(std::string_view(text).substr(7), 8, 256, "the octree palette size");
    } else {
        throw UsageError("unknown palette '" + text +
                         "' (bw, grey16, grey256, halftone:N, websafe or octree:N)");
    }
}

void ParseWeights(Options& o, const std::string& text) {
    std::string_view rest = text;
    for (int c = 0; c < 3; ++c) {
        const size_t comma = rest.find(',');
        // A comma must follow the first two numbers and must not follow the third: "1,2" fails on
        // the second pass, "1,2,3,4" on the third.
        if ((c < 2) != (comma != std::string_view::npos))
            throw UsageError("--weights takes three numbers R,G,B, not '" + text + "'");
        o.weights[c] = ParseInt(rest.substr(0, comma), 0, 1000, "a channel weight");
        if (c < 2) rest.remove_prefix(comma + 1);
    }
}

Options ParseArgs(const Args& args) {
    Options o;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            // Only the first '=' splits, and only for double-dash options: "--palette=octree:16"
            // becomes "--palette" with the value "octree:16".
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // An attached value wins; otherwise the next argument is consumed by advancing the loop's
        // i, even if it starts with a dash. Call it at most once per option, or a second argument
        // is swallowed.
        auto needValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--palette") ParsePalette(o, needValue());
        else if (arg == "--weights") ParseWeights(o, needValue());
        else if (arg == "--noise") o.noise = ParseInt(needValue(), 0, 25, "the noise level");
        else if (arg == "--transparent") o.transparent = ParseInt(needValue(), 0, 255, "the transparent entry");
        else if (arg == "--memory-budget") o.budget = ParseMemoryBudget(needValue());
        else if (arg == "--diffuse" && !value) o.diffuse = true;
        else if (arg == "--" && !value) optionsEnded = true;
        else throw UsageError("unknown option '" + args[i] + "'");
    }
    if (files.size() != 2) throw UsageError("palette needs an input image and an output GIF");
    o.in = files[0];
    o.out = files[1];
    return o;
}

// Builds the palette the options ask for; the octree one on a copy of the
// image reduced to fit within 100 x 100 pixels.
void MakePalette(const Options& o, const cDIB32& image, cPal32& pal) {
    switch (o.kind) {
        case Kind::Grey: pal.CreateGreyscale(o.level); break;
        case Kind::HalfTone: pal.CreateHalfTone(o.level); break;
        case Kind::WebSafe: pal.CreateWebSafe(); break;
        case Kind::Octree: {
            cDIB32 small;
            small.CreateFitted(image, kOctreeBox, kOctreeBox);
            // The weights become fractions here, for example 250 becomes 0.25.
            pal.CreateOptimal(small, o.level, 8, float(o.weights[0] / 1000.0), float(o.weights[1] / 1000.0),
                              float(o.weights[2] / 1000.0));
            break;
        }
    }
}

// Usage errors thrown while parsing pass through to the caller; file problems are reported here
// and return kExitFailed.
int CmdPalette(const Args& args) {
    const Options o = ParseArgs(args);
    // Checked before loading, so a refused output costs no decoding.
    if (const std::string refused = OutputRefusal(o.in, o.out); !refused.empty()) {
        ReportFileError(o.out, refused);
        return kExitFailed;
    }

    // The image may take the budget: one that needs more is refused, with
    // its size, before its pixels are decoded.
    const uint64_t budget = o.budget > 0 ? o.budget : cMemoryBudget::DefaultTotal();
    cDIB32 image;
    if (const cStatus loaded = LoadImageFile(o.in, image, budget); !loaded) {
        ReportFileError(o.in, loaded.Text());
        return kExitFailed;
    }
    if (image.Width() > kMaxGifSide || image.Height() > kMaxGifSide) {
        ReportFileError(o.in, "the image is " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
                                  " pixels; a GIF holds at most 65535 a side");
        return kExitFailed;
    }

    cDither8bpp dither;
    // Counted now because the noise and dithering steps below work on this same image.
    const int32_t before = dither.CountColors(image);
    cPal32 pal;
    // Built before noise is added, so the palette reflects the colours of the loaded image and not
    // the noise.
    MakePalette(o, image, pal);
    if (o.noise > 0) cDIBFilter().Noise(image, o.noise, 1);
    // The grey call needs the same level code that built the palette, so o.level must not change
    // between the two.
    if (o.kind == Kind::Grey) dither.DitherToGreyPalette(image, pal, o.level, o.diffuse);
    else dither.DitherToColorPalette(image, pal, o.diffuse);
    const int32_t after = dither.CountColors(image);

    // Takes the same dither object that processed the image, so keep it alive and unchanged until
    // the save is done.
    if (const cStatus saved = SaveIndexedGIF(image, pal, dither, o.transparent, o.out); !saved) {
        std::fflush(stdout);
        ReportFileError(o.out, saved.Text());
        return kExitFailed;
    }
    // The error_code form does not throw. If the size cannot be read, the report shows 0 bytes and
    // the command still succeeds.
    std::error_code ec;
    const auto size = std::filesystem::file_size(o.out, ec);
    std::printf("%s: %d x %d, %d unique colours\n", o.in.c_str(), image.Width(), image.Height(), before);
    std::printf("palette %s: %d entries\n", o.paletteText.c_str(), pal.MaxCount());
    // Entries count from 0, so with 8 entries 7 is the last valid one and 8 triggers this note.
    // The GIF is already saved by then, and the exit code stays kExitOk.
    if (o.transparent >= pal.MaxCount())
        std::printf("transparent entry %d is not in the palette: no colour is transparent\n", o.transparent);
    std::printf("%s: %d unique colours, %llu bytes\n", o.out.c_str(), after,
                static_cast<unsigned long long>(ec ? 0 : size));
    return kExitOk;
}

// CmdPalette has internal linkage, so the pointer stored here is how code outside this file
// reaches it.
const CommandRegistration kRegistration{"palette", kPaletteSynopsis, CmdPalette};

}  // namespace

}  // namespace zopra::cli
