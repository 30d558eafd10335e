// Writing a cGIF document as a GIF file: GIF89a, or GIF87a for a document
// read from an 87a file when nothing written needs 89a.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "AtomicFile.h"
#include "GIFFormat.h"
#include "GIFLZWEnc.h"
#include "GIFLZWEncMax.h"
#include "cGIF.h"
#include "cGIFPixelChoices.h"

namespace zopra {

using namespace gif;

namespace {

// A document that cannot be written as GIF, and why.
cError CannotEncode(std::string what) { return {eError::CannotEncode, std::move(what)}; }

void Write16(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(uint8_t(uint32_t(v)));
    out.push_back(uint8_t(uint32_t(v) >> 8));
}

// Size exponent of a colour table holding e entries: the smallest k >= 1
// with 2^k >= e; 0 when e is more than a table can hold.
int TableExponent(int32_t e) {
    int k = 1;
    while ((1 << k) < e) ++k;
    return k <= 8 ? k : 0;
}

// The 2^k entries of a table, red, green, blue; entries from e on are black.
void PutTable(std::vector<uint8_t>& out, const uint8_t* palette, int k, int32_t e) {
    for (int i = 0; i < (1 << k); ++i) {
        const uint8_t* p = palette + 4 * i;
        if (i < e) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        } else {
            out.insert(out.end(), 3, 0);
        }
    }
}

}  // namespace

uint8_t cGIF::ControlPacked(const Frame& f) noexcept {
    return uint8_t((f.UseTransparentColor ? 1 : 0) | (f.UserInput ? 2 : 0) | (f.DisposalMethod & 7) << 2);
}

bool cGIF::Needs89a(int16_t StartFrame, int16_t EndFrame, uint16_t FrameDelay) const noexcept {
    if (loopExtension_ || !colorProfile_.empty()) return true;
    for (int32_t n = StartFrame; n <= EndFrame; ++n) {
        const Frame& f = *frames_[size_t(n - 1)];
        if (ControlPacked(f) != 0 || (FrameDelay != 0 ? FrameDelay : f.Delay) != 0) return true;
    }
    return false;
}

cStatus cGIF::SaveToStream(std::vector<uint8_t>& Out, int16_t StartFrame, int16_t EndFrame, uint16_t FrameDelay,
                           const cMaxLZWOptions* Max) const {
    Out.clear();
    const int16_t count = FramesCount();
    if (StartFrame <= EndFrame && (StartFrame < 1 || EndFrame > count))
        return CannotEncode("frames " + std::to_string(StartFrame) + " to " + std::to_string(EndFrame) +
                             " are not all in the document");

    // A document without frames needs none of the 89a blocks. One read as
    // 87a stays 87a when it needs no extension: browsers that size the
    // canvas of an 87a file by its first frame then play it as before.
    // One read as 87a with 89a's blocks in it is written the same way.
    const bool version87a =
        count == 0 || (version_ == eGIFVersion::GIF87a &&
                       (extensionsIn87a_ || !Needs89a(StartFrame, EndFrame, FrameDelay)));
    const bool controlBlocks = !version87a || (count > 0 && extensionsIn87a_);
    const char* header = version87a ? "GIF87a" : "GIF89a";
    Out.insert(Out.end(), header, header + kHeaderSize);

    int kg = 0;
    if (globalExists_) {
        kg = TableExponent(globalEntries_);
        if (kg == 0) return CannotEncode("the global palette has " + std::to_string(globalEntries_) + " entries");
    }
    Write16(Out, ScreenWidth());
    Write16(Out, ScreenHeight());
    Out.push_back(globalExists_ ? uint8_t(0x80 | (kg - 1) << 4 | (globalSorted_ ? 0x08 : 0) | (kg - 1)) : 0);
    Out.push_back(screen_[5]);
    Out.push_back(screen_[6]);
    if (globalExists_) PutTable(Out, globalPalette_.data(), kg, globalEntries_);

    if (count > 0 && loopExtension_) {
        const char* id = loopApplication_ == eLoopApplication::AnimExts ? kLoopApplicationAnimExts : kLoopApplication;
        Out.insert(Out.end(), {kExtensionIntroducer, kLabelApplication, kApplicationHeaderSize});
        Out.insert(Out.end(), id, id + kApplicationHeaderSize);
        Out.insert(Out.end(), {3, kLoopSubBlockId});
        Write16(Out, animationLoops_);
        Out.push_back(0);
    }
    if (count > 0 && !colorProfile_.empty()) {
        Out.insert(Out.end(), {kExtensionIntroducer, kLabelApplication, kApplicationHeaderSize});
        Out.insert(Out.end(), kColorProfileApplication, kColorProfileApplication + kApplicationHeaderSize);
        AppendSubBlocks(Out, colorProfile_);
        Out.push_back(0);
    }

    cLZWEncoder encoder;
    cLZWEncoderMax maxEncoder(Max ? *Max : cMaxLZWOptions{});
    // Pixel choices follow the document as it plays from frame 1.
    const bool choose = Max && Max->PixelChoices && !Max->Encoded && StartFrame == 1 && EndFrame == count && !version87a;
    std::optional<cGIFPixelChoices> choices;
    if (choose) choices.emplace(*this);
    std::vector<uint8_t> data, rows;
    iProgress* progress = Max ? Max->Progress : nullptr;
    if (progress) progress->Max(EndFrame - StartFrame + 1);
    for (int32_t n = StartFrame; n <= EndFrame; ++n) {
        if (progress) {
            progress->Value(n - StartFrame);
            progress->CheckStop();
        }
        const Frame& f = *frames_[size_t(n - 1)];
        const std::string name = "frame " + std::to_string(n);
        // Without pixels there is no image data to write, and an image
        // without its code stream is a broken file.
        if (!f.XOR.hDib() || f.XOR.BPP() != 8) return CannotEncode(name + " has no 8-bit bitmap to write");
        const bool chosen = choices && choices->Frame(int16_t(n));
        uint8_t packed = ControlPacked(f);
        uint8_t transparentIndex = f.UseTransparentColor ? f.TransparentColorIndex : 0;
        if (chosen) {
            packed = uint8_t((packed & ~1u) | (choices->UseTransparentColor() ? 1u : 0u));
            transparentIndex = choices->UseTransparentColor() ? choices->TransparentColorIndex() : 0;
        }

        // An 87a file has no graphic control extensions (Needs89a made sure
        // that each would say nothing), unless the file read had them.
        // With Max, or in such an 87a file, a block that would say nothing
        // (no delay, no transparency, no disposal, no user input) is left
        // out: players read a frame without one the same way.
        const bool saysNothing = packed == 0 && (FrameDelay != 0 ? FrameDelay : f.Delay) == 0;
        if (controlBlocks && !((Max || version87a) && saysNothing)) {
            Out.insert(Out.end(), {kExtensionIntroducer, kLabelGraphicControl, kGraphicControlSize, packed});
            Write16(Out, FrameDelay != 0 ? FrameDelay : f.Delay);
            Out.push_back(transparentIndex);
            Out.push_back(0);
        }

        int k = kg;
        if (f.LocalPaletteUsed) {
            k = TableExponent(f.LocalPaletteEntries);
            if (k == 0)
                return CannotEncode(name + ": its palette has " + std::to_string(f.LocalPaletteEntries) + " entries");
        } else if (!globalExists_) {
            return CannotEncode(name + " has no colour table, and there is no global one");
        }
        const int minCodeSize = std::max(k, 2);
        // A pixel at or above the clear code would make a corrupt stream.
        const int maxPixel = MaxPixelValue(f.XOR);
        if (maxPixel >= (1 << minCodeSize))
            return CannotEncode(name + " has pixel value " + std::to_string(maxPixel) +
                                 " beyond its " + std::to_string(1 << k) + "-entry colour table");
        // With Max, the data is encoded before the descriptor, which says
        // whether the rows came out interlaced.
        bool interlaced = f.Interlaced;
        int codeSize = minCodeSize;
        data.clear();
        if (Max && Max->Encoded && size_t(n - 1) < Max->Encoded->size()) {
            const cEncodedFrame& e = (*Max->Encoded)[size_t(n - 1)];
            data = e.Data;
            codeSize = e.MinimumCodeSize;
            interlaced = e.Interlaced;
        } else if (Max) {
            cLZWEncoderMax::cFrame frame;
            frame.Width = f.XOR.Width();
            frame.Height = f.XOR.Height();
            frame.Interlaced = f.Interlaced;
            frame.MayDeinterlace = Max->MayDeinterlace;
            if (chosen) {
                frame.Pixels = choices->Primary();
                frame.Alternatives = choices->Alternative();
                frame.Transparent = choices->UseTransparentColor() ? choices->TransparentColorIndex() : -1;
            } else {
                rows.clear();
                rows.reserve(size_t(frame.Width) * size_t(frame.Height));
                for (int32_t y = 0; y < frame.Height; ++y) rows.insert(rows.end(), f.XOR.Row(y), f.XOR.Row(y) + frame.Width);
                frame.Pixels = rows;
            }
            // Codes start one bit wider than the highest pixel needs, not
            // the table: a 256-entry table whose frame uses 16 colours
            // codes from 5 bits, as the format allows.
            // (The choices' pixels may hold a lower transparent index.)
            const int top = !chosen || frame.Pixels.empty()
                                ? maxPixel
                                : *std::max_element(frame.Pixels.begin(), frame.Pixels.end());
            codeSize = cLZWEncoderMax::MinimumCodeSizeFor(top);
            interlaced = maxEncoder.EncodeFrame(data, frame, codeSize);
            if (data.empty()) return CannotEncode(name + ": its pixels could not be encoded");
        } else {
            encoder.EncodeLZW(data, f.XOR, uint8_t(minCodeSize + 1), f.Interlaced);
        }

        Out.push_back(kImageSeparator);
        Write16(Out, f.Left);
        Write16(Out, f.Top);
        Write16(Out, f.XOR.Width());
        Write16(Out, f.XOR.Height());
        Out.push_back(uint8_t((k - 1) | (f.LocalPaletteSorted ? 0x20 : 0) | (interlaced ? 0x40 : 0) |
                              (f.LocalPaletteUsed ? 0x80 : 0)));
        if (f.LocalPaletteUsed) PutTable(Out, f.Palette.data(), k, f.LocalPaletteEntries);
        Out.push_back(uint8_t(codeSize));
        Out.insert(Out.end(), data.begin(), data.end());
        Out.push_back(0);
    }
    Out.push_back(kTrailer);
    return {};
}

cStatus cGIF::Save(const std::filesystem::path& Filename, int16_t StartFrame, int16_t EndFrame, uint16_t FrameDelay,
                   cWriteNote* Note) const {
    std::vector<uint8_t> bytes;
    if (cStatus encoded = SaveToStream(bytes, StartFrame, EndFrame, FrameDelay); !encoded) return encoded;
    // The name was chosen by the user: a link there is followed, as an
    // editor saving through it would.
    cWriteOptions o;
    o.FollowLink = true;
    return WriteFileAtomic(Filename, bytes, o, Note);
}

cStatus cGIF::Save(const std::filesystem::path& Filename, cWriteNote* Note) const {
    return Save(Filename, 1, FramesCount(), 0, Note);
}

}  // namespace zopra
