// Our reader against giflib, an independent decoder, on every corpus file:
// where giflib reads a file, both must see the same frames, pixels, palettes
// and attributes. Files giflib refuses are only loaded, which must not crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "cGIF.h"

namespace zopra {
namespace {

// A frame's graphic control fields as giflib hands them over: the last such
// extension among the blocks before the image counts.
struct Control {
    // The zeros stand for a frame with no graphic control extension, so our reader must report 0
    // and false for such a frame to agree.
    int delay = 0;
    int disposal = 0;
    bool userInput = false;
    bool transparent = false;
    int index = 0;
};

// Later extensions overwrite earlier ones in full, which is how the last one comes to count. A
// block with fewer than 4 bytes is passed over before its bytes are read.
Control ControlOf(const SavedImage& image) {
    Control c;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& e = image.ExtensionBlocks[i];
        if (e.Function != GRAPHICS_EXT_FUNC_CODE || e.ByteCount < 4) continue;
        // Byte 0 packs three fields. With 0x09, binary 00001001, the shift and mask give disposal
        // 2, bit 1 gives no user input and bit 0 gives transparency.
        c.disposal = (e.Bytes[0] >> 2) & 7;
        c.userInput = (e.Bytes[0] & 2) != 0;
        c.transparent = (e.Bytes[0] & 1) != 0;
        // The delay is stored low byte first: bytes 10 and 1 make 10 + 256 = 266.
        c.delay = e.Bytes[1] | (e.Bytes[2] << 8);
        c.index = e.Bytes[3];
    }
    return c;
}

// The loop count of the last "NETSCAPE2.0" or "ANIMEXTS1.0" extension whose
// first sub-block is the loop sub-block (id 1); none when there is no such
// extension.
void FindLoop(const ExtensionBlock* blocks, int count, std::optional<int>& loop) {
    // The name and its sub-block are neighbouring entries in giflib's list, so the loop stops one
    // short of the end. With 0 or 1 blocks it does nothing and leaves loop as it was.
    for (int i = 0; i + 1 < count; ++i) {
        const ExtensionBlock& e = blocks[i];
        const ExtensionBlock& next = blocks[i + 1];
        // The length test comes first, so 11 bytes are there when the name is compared. A later
        // match overwrites the loop count of an earlier one.
        if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
            (std::string(reinterpret_cast<const char*>(e.Bytes), 11) == "NETSCAPE2.0" ||
             std::string(reinterpret_cast<const char*>(e.Bytes), 11) == "ANIMEXTS1.0") &&
            next.Function == CONTINUE_EXT_FUNC_CODE && next.ByteCount >= 3 && next.Bytes[0] == 1)
            loop = next.Bytes[1] | (next.Bytes[2] << 8);
    }
}

// Extensions ahead of each image are searched first and those after the last image at the end, so
// the last match in file order wins.
std::optional<int> LoopOf(const GifFileType* g) {
    std::optional<int> loop;
    for (int n = 0; n < g->ImageCount; ++n)
        FindLoop(g->SavedImages[n].ExtensionBlocks, g->SavedImages[n].ExtensionBlockCount, loop);
    FindLoop(g->ExtensionBlocks, g->ExtensionBlockCount, loop);
    return loop;
}

std::string LoopText(std::optional<int> loop) { return loop ? std::to_string(*loop) : "none"; }

// Everything in which our reading of a file differs from giflib's.
std::vector<std::string> Differences(const GifFileType* g, const cGIF& ours) {
    std::vector<std::string> d;
    // Frame number 0 marks a difference of the whole file and gets no "frame" prefix.
    auto differ = [&](int16_t n, const std::string& what) {
        d.push_back(n ? "frame " + std::to_string(n) + ": " + what : what);
    };
    if (ours.IsDamaged()) differ(0, "ours calls it damaged (" + ours.DamageReason() + ")");
    if (ours.FramesCount() != g->ImageCount) {
        // The frame loop below indexes giflib's images by our frame count, so unequal counts must
        // end the comparison here.
        differ(0, "frames " + std::to_string(ours.FramesCount()) + " vs " + std::to_string(g->ImageCount));
        return d;
    }
    const std::optional<int> loop = LoopOf(g);
    // A file without the extension must compare as none, not as a count of 0, so the count is
    // taken only when the extension was seen.
    const std::optional<int> ourLoop =
        ours.LoopExtension() ? std::optional<int>(ours.AnimationLoops()) : std::nullopt;
    if (loop != ourLoop) differ(0, "loop " + LoopText(ourLoop) + " vs " + LoopText(loop));

    // Our frames count from 1 and giflib's from 0, hence n - 1.
    for (int16_t n = 1; n <= ours.FramesCount(); ++n) {
        const SavedImage& image = g->SavedImages[n - 1];
        const GifImageDesc& desc = image.ImageDesc;
        const cDib& xr = ours.FrameDIBXOR(n);
        auto field = [&](const char* name, long our, long theirs) {
            if (our != theirs)
                differ(n, std::string(name) + " " + std::to_string(our) + " vs " + std::to_string(theirs));
        };
        field("left", ours.FrameLeft(n), desc.Left);
        field("top", ours.FrameTop(n), desc.Top);
        field("width", xr.Width(), desc.Width);
        field("height", xr.Height(), desc.Height);
        field("interlaced", ours.FrameInterlaced(n), desc.Interlace);

        const Control c = ControlOf(image);
        field("delay", ours.FrameDelay(n), c.delay);
        field("disposal", ours.FrameDisposalMethod(n), c.disposal);
        field("user input", ours.FrameUserInput(n), c.userInput);
        field("transparency", ours.FrameUseTransparentColor(n), c.transparent);
        // The index is compared only where giflib reports transparency.
        if (c.transparent) field("transparent index", ours.FrameTransparentColorIndex(n), c.index);

        // A frame's own colour map goes before the global one. With neither, map is null and 0
        // entries are expected.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
        field("local palette", ours.LocalPaletteUsed(n), desc.ColorMap != nullptr);
        field("palette entries", ours.LocalPaletteEntries(n), map ? map->ColorCount : 0);
        // Entries are read from both palettes up to giflib's count, so the counts must match
        // first.
        if (map && ours.LocalPaletteEntries(n) == map->ColorCount) {
            const uint8_t* pal = ours.lpLocalPalette(n);
            for (int i = 0; i < map->ColorCount; ++i) {
                const GifColorType& rgb = map->Colors[i];
                // Our entries take 4 bytes in the order blue, green, red; the fourth is not
                // compared.
                if (pal[4 * i + 2] != rgb.Red || pal[4 * i + 1] != rgb.Green || pal[4 * i] != rgb.Blue) {
                    differ(n, "palette entry " + std::to_string(i) + " differs");
                    break;
                }
            }
        }

        if (!xr.hDib()) {
            differ(n, "ours has no bitmap");
            continue;
        }
        // The size difference is already noted above, and with unequal sizes the pixel rows could
        // not be matched.
        if (xr.Width() != desc.Width || xr.Height() != desc.Height) continue;
        long wrong = 0;
        std::string first;
        for (int32_t y = 0; y < xr.Height(); ++y) {
            const uint8_t* row = xr.Row(y);
            // giflib's rows follow each other without padding, so row y starts at y times the
            // width: row 2 of a 90 pixel wide frame starts at 180.
            const uint8_t* theirs = image.RasterBits + size_t(y) * size_t(desc.Width);
            for (int32_t x = 0; x < xr.Width(); ++x) {
                if (row[x] == theirs[x]) continue;
                if (wrong++ == 0)
                    first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                            std::to_string(row[x]) + " vs " + std::to_string(theirs[x]) + ")";
            }
        }
        if (wrong) differ(n, std::to_string(wrong) + " pixels differ" + first);
    }
    return d;
}

// Differences are gathered over the whole corpus and reported as one failure at the end, so one
// bad file does not hide the others.
TEST(GiflibOracle, ReaderAgreesWithGiflibOnTheCorpus) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no GIF corpus (set ZOPRA_SHARED_DIR to the shared folder)");

    std::ostringstream report;
    int compared = 0, refused = 0, mismatched = 0;
    for (const auto& file : files) {
        // Every file is read by ours, whatever giflib makes of it.
        cGIF ours;
        const cStatus read = ours.LoadFromFile(file.path);

        const corpus::Giflib g(file.path);
        if (!g.Ok()) {
            ++refused;
            continue;
        }
        ++compared;
        std::vector<std::string> diffs;
        // A load error of ours counts as a difference only here, after giflib has managed to read
        // the file.
        if (!read)
            diffs.push_back("ours cannot read it: " + read.Text());
        else
            diffs = Differences(g.Get(), ours);
        if (diffs.empty()) continue;
        ++mismatched;
        report << "\n" << file.name << ":";
        // At most 8 differences are printed for a file: with 11 of them, 8 are listed and "... and
        // 3 more" follows.
        for (size_t i = 0; i < diffs.size() && i < 8; ++i) report << "\n    " << diffs[i];
        if (diffs.size() > 8) report << "\n    ... and " << diffs.size() - 8 << " more";
    }
    std::printf("%zu corpus files read; %d compared with giflib, %d refused by giflib\n", files.size(),
                compared, refused);
    if (mismatched) ADD_FAILURE() << mismatched << " of " << compared << " files differ from giflib:" << report.str();
}

}  // namespace
}  // namespace zopra
