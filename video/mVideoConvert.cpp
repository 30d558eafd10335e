#include "mVideoConvert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "GIFLZWEncMax.h"
#include "cPaletteBuilder.h"
#include "cTemporalDither.h"
#include "mAVI.h"
#include "mCanvasRebuild.h"

namespace zopra {

namespace {

// Pictures dithered between two reports of progress (and chances to cancel).
constexpr size_t kPicturesPerStep = 8;

cTemporalDither::cPicture Pair(const cDib& Picture, cDib& Frame) {
    return {Picture.lpBits(), size_t(Picture.BytesPerScanLine()), Frame.lpBits(), size_t(Frame.BytesPerScanLine())};
}

// The first reading: every pixel is counted for the palette, and the
// pictures are kept while they fit the memory allowed.
class cCollect : public iVideoPictureTaker {
public:
    explicit cCollect(uint64_t Memory) : memory_(Memory) {}

    void Take(int16_t Frame, const cDib& Picture) override {
        const int32_t width = Picture.Width();
        for (int32_t y = 0; y < Picture.Height(); ++y) Builder.AddPixels(Picture.Row(y), size_t(width));
        Frames.push_back(Frame);
        if (!Kept) return;
        const uint64_t bytes = uint64_t(Picture.Size());
        if (kept_ + bytes > memory_) {
            Kept = false;
            std::vector<cDib>().swap(Pictures);
            return;
        }
        cDib copy;
        Picture.CloneTo(copy);
        if (!copy.hDib()) throw std::bad_alloc();
        Pictures.push_back(std::move(copy));
        kept_ += bytes;
    }

    cPaletteBuilder Builder;
    std::vector<int16_t> Frames;  // the frames that got a picture, in order
    std::vector<cDib> Pictures;   // their pictures, while Kept
    bool Kept = true;

private:
    uint64_t memory_;
    uint64_t kept_ = 0;
};

// The second reading of a long video: each picture is dithered into the
// document's frame as it comes.
class cDitherAsRead : public iVideoPictureTaker {
public:
    cDitherAsRead(cGIF& Gif, cTemporalDither& Dither) : gif_(Gif), dither_(Dither) {}

    void Take(int16_t Frame, const cDib& Picture) override {
        // The last frame of the first reading may have been left out at its
        // end; this one is too.
        if (Frame == gif_.FramesCount() + 1) return;
        if (Frame > gif_.FramesCount()) throw std::runtime_error("the video changed while it was read");
        cDib& target = gif_.FrameDIBXOR(Frame);
        if (Picture.Width() != target.Width() || Picture.Height() != target.Height())
            throw std::runtime_error("the video changed while it was read");
        dither_.Next(Pair(Picture, target));
        Frames.push_back(Frame);
    }

    std::vector<int16_t> Frames;

private:
    cGIF& gif_;
    cTemporalDither& dither_;
};

int32_t DitherThreads(int32_t Asked) {
    if (Asked > 0) return Asked;
    return int32_t(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 4u));
}

cVideoReadOptions ReadOptions(const cVideoLoadOptions& Options) {
    cVideoReadOptions read;
    read.First = Options.First;
    read.Last = Options.Last;
    read.MemoryBudget = Options.MemoryBudget;
    read.FramesInVideo = Options.FramesInVideo;
    read.EveryFrame = Options.EveryFrame;
    return read;
}

cStatus LoadAdaptive(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                     const cVideoLoadOptions& Options) {
    auto collect = std::make_unique<cCollect>(Options.PictureMemory);
    // Frames too long for a delay are repeated once they are dithered.
    std::vector<int64_t> durations;
    cVideoReadOptions first = ReadOptions(Options);
    first.Durations = &durations;
    if (cStatus read = LoadAVIFrames(FileName, Gif, Progress, first, collect.get()); !read) return read;
    const int16_t count = Gif.FramesCount();
    // The last picture taken may have been left out at the end.
    while (!collect->Frames.empty() && collect->Frames.back() > count) {
        collect->Frames.pop_back();
        if (collect->Pictures.size() > collect->Frames.size()) collect->Pictures.pop_back();
    }
    palettes::Table table{};
    const int32_t entries = collect->Builder.Build(table, count > 1 ? palettes::kTableEntries - 1 : palettes::kTableEntries);
    if (entries < 1) return cStatus(eError::VideoUnreadable, "the video has no pixels");
    Gif.GlobalPaletteExists(true);
    Gif.GlobalPaletteEntries(int16_t(entries));
    std::memcpy(Gif.lpGlobalPalette(), table.data(), table.size());
    for (int16_t n = 1; n <= count; ++n) {
        std::memcpy(Gif.lpLocalPalette(n), table.data(), table.size());
        Gif.FrameDIBXOR(n).SetPalette(std::span<const uint8_t>(table.data(), table.size()));
    }

    cTemporalDither dither(table, entries, Gif.ScreenWidth(), Gif.ScreenHeight());
    if (collect->Kept) {
        const std::vector<int16_t> frames = std::move(collect->Frames);
        std::vector<cDib> pictures = std::move(collect->Pictures);
        collect.reset();  // the palette's counts are no longer needed
        const int32_t threads = DitherThreads(Options.Threads);
        Progress.Max(count);
        for (size_t start = 0; start < pictures.size(); start += kPicturesPerStep) {
            const size_t end = std::min(pictures.size(), start + kPicturesPerStep);
            std::vector<cTemporalDither::cPicture> step;
            for (size_t i = start; i < end; ++i) step.push_back(Pair(pictures[i], Gif.FrameDIBXOR(frames[i])));
            dither.Run(step, threads);
            for (size_t i = start; i < end; ++i) pictures[i].Destroy();
            Progress.Value(frames[end - 1]);
        }
    } else {
        // Too long to keep: read again, dithering each picture as it comes,
        // into a scratch document that only counts the frames.
        collect.reset();
        cGIF scratch;
        scratch.MaxPixels(Gif.MaxPixels());
        cDitherAsRead again(Gif, dither);
        cVideoReadOptions read = ReadOptions(Options);
        read.FramesInVideo = nullptr;
        std::vector<int64_t> againDurations;
        read.Durations = &againDurations;
        if (cStatus reread = LoadAVIFrames(FileName, scratch, Progress, read, &again); !reread) return reread;
        if (scratch.FramesCount() != count || again.Frames.size() != size_t(count))
            return cStatus(eError::ChangedWhileRead, "the video changed while it was read");
    }
    Progress.Value(0);
    return RepeatLongFrames(Gif, durations);
}

}  // namespace

const char* VideoPaletteName(eVideoPalette Palette) noexcept {
    return Palette == eVideoPalette::Adaptive ? "adaptive" : "halftone";
}

std::optional<eVideoPalette> VideoPaletteFromName(std::string_view Name) noexcept {
    if (Name == "halftone") return eVideoPalette::Halftone;
    if (Name == "adaptive") return eVideoPalette::Adaptive;
    return std::nullopt;
}

cStatus LoadVideo(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                  const cVideoLoadOptions& Options) {
    if (Options.Palette == eVideoPalette::Halftone) return LoadAVIFrames(FileName, Gif, Progress, ReadOptions(Options));
    try {
        return LoadAdaptive(FileName, Gif, Progress, Options);
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::InternalError);
    }
}

cStatus SaveVideoGIF(const cGIF& Gif, const std::filesystem::path& FileName, int16_t First, int16_t Last,
                     uint16_t Delay, eVideoPalette Palette, cWriteNote* Note) {
    const int16_t count = Gif.FramesCount();
    if (Palette == eVideoPalette::Halftone || First > Last) return Gif.Save(FileName, First, Last, Delay, Note);
    try {
        // The frames to write, as a document of their own unless they are
        // the whole one as it stands.
        bool whole = First == 1 && Last == count;
        for (int16_t n = 1; whole && Delay != 0 && n <= count; ++n) whole = Gif.FrameDelay(n) == Delay;
        cGIF range;
        if (!whole) {
            std::vector<uint8_t> bytes;
            if (cStatus encoded = Gif.SaveToStream(bytes, First, Last, Delay); !encoded) return encoded;
            if (cStatus read = range.LoadFromStream(bytes); !read) return read;
        }
        const cGIF& source = whole ? Gif : range;
        cGIF rebuilt;
        const cGIF& doc = RebuildFromCanvases(source, rebuilt) ? rebuilt : source;
        std::vector<uint8_t> bytes;
        // The searching encoder's quick pass: its full search, and the
        // choice between writing a repeated pixel as its colour or as
        // transparent, each take longer than the whole conversion (on a
        // clip of flat colours, FFmpeg's palettegen and paletteuse) while
        // saving a few percent; the rebuilt frames already make repeated
        // pixels transparent.
        cMaxLZWOptions max;
        max.Quick = true;
        max.PixelChoices = false;
        if (cStatus encoded = doc.SaveToStream(bytes, 1, doc.FramesCount(), 0, &max); !encoded) return encoded;
        // The name was chosen by the user: a link there is followed, as
        // cGIF::Save does.
        cWriteOptions o;
        o.FollowLink = true;
        return WriteFileAtomic(FileName, bytes, o, Note);
    } catch (const std::bad_alloc&) {
        return eError::OutOfMemory;
    }
}

}  // namespace zopra
