#include "mCanvasRebuild.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "FrameGeometry.h"
#include "cGIFFrameStream.h"
#include "cGIFPlayer.h"

namespace zopra {

namespace {

// A canvas pixel that shows nothing, as the player holds it. Colours are
// held as the palette storage's blue, green, red bytes (blue lowest), so no
// colour has the top byte set.
constexpr uint32_t kEmpty = cGIFPlayer::kBackground;

// One frame of the rebuilt document, as planned before any pixel is written.
struct PlannedFrame {
    int16_t Source = 1;      // the original frame whose picture it shows
    Rect Box;                // on the screen
    uint8_t Disposal = 0;    // 0, or 2 where the next frame must erase
    uint32_t Delay = 0;      // hundredths of a second, joined frames included
    uint64_t Drawn = 0;      // pixels of Box that change
    std::vector<uint32_t> Colors;  // ids of the colours drawn, ascending
    // Filled in when the palettes are made.
    bool Local = false;
    std::vector<uint32_t> LocalColors;  // ids in table order
    bool Transparency = false;
    uint8_t Transparent = 0;

    bool NeedsTransparency() const { return uint64_t(Box.Width()) * uint64_t(Box.Height()) > Drawn; }
};

// Numbers the distinct colours in the order they are met.
class ColorIds {
public:
    uint32_t Id(uint32_t Color) {
        if (Color == lastColor_) return lastId_;
        auto [it, added] = ids_.try_emplace(Color, uint32_t(colors_.size()));
        if (added) colors_.push_back(Color);
        lastColor_ = Color;
        lastId_ = it->second;
        return lastId_;
    }
    uint32_t Find(uint32_t Color) const {
        const auto it = ids_.find(Color);
        return it == ids_.end() ? UINT32_MAX : it->second;
    }
    size_t Count() const noexcept { return colors_.size(); }
    uint32_t Color(uint32_t Id) const { return colors_[Id]; }

private:
    std::unordered_map<uint32_t, uint32_t> ids_;
    std::vector<uint32_t> colors_;
    uint32_t lastColor_ = kEmpty;
    uint32_t lastId_ = 0;
};

// What the canvas holds where the next frame is drawn: the picture shown
// before, but where the frame before was disposed of with disposal 2.
struct Base {
    const std::vector<uint32_t>* Shown;
    Rect Cleared;
    int32_t Width;
    uint32_t At(int32_t x, int32_t y) const {
        if (y >= Cleared.Top && y < Cleared.Bottom && x >= Cleared.Left && x < Cleared.Right) return kEmpty;
        return (*Shown)[size_t(y) * size_t(Width) + size_t(x)];
    }
};

// The original as the rebuild plays it: a document in memory, or a file
// read frame by frame as it plays, so that only two of its frames hold
// pixels at a time. Each pass over it starts from frame 1.
class cOriginal {
public:
    explicit cOriginal(const cGIF& Doc) : doc_(&Doc) {}
    explicit cOriginal(std::span<const uint8_t> File) : file_(File) {}

    // Starts Player before frame 1; false when the file is no GIF, or
    // plays differently across browsers as far as its header says.
    bool Start(cGIFPlayer& Player) {
        if (!doc_) {
            stream_ = std::make_unique<cGIFFrameStream>();
            if (!stream_->Open(file_)) return false;
        }
        // The screen is known before the player takes its pictures.
        const cGIF& d = Doc();
        const uint64_t w = d.ScreenWidth(), h = d.ScreenHeight();
        if (d.Version() != eGIFVersion::GIF89a || w == 0 || h == 0 || w * h > kRebuildMaxScreenPixels) return false;
        if (doc_) Player.Start(*doc_, eOddDisposal::FourRestores);
        else Player.Start(*stream_, eOddDisposal::FourRestores);
        return true;
    }
    // The document, or what has been read of the file: frames played keep
    // their fields, the two last also their pixels.
    const cGIF& Doc() const { return doc_ ? *doc_ : stream_->Document(); }
    // Whether frame nFrame, just played, is one the rebuild can follow: it
    // holds pixels, lies inside the screen and has disposal 0 to 3.
    bool Playable(int16_t nFrame) const {
        const cGIF& d = Doc();
        if (!HasPixels(d.FrameDIBXOR(nFrame)) || d.FrameDisposalMethod(nFrame) > 3) return false;
        const Rect r = FrameRect(d, nFrame);
        return !r.Empty() && r.Right <= d.ScreenWidth() && r.Bottom <= d.ScreenHeight();
    }
    // After the last frame: reads the rest of a file, whose loop
    // extension, colour profile and damage are then known; false when it
    // is damaged.
    bool Finish() {
        if (stream_) stream_->ReadToEnd();
        return !Doc().IsDamaged() && Doc().FramesCount() > 0;
    }

private:
    const cGIF* doc_ = nullptr;
    std::span<const uint8_t> file_;
    std::unique_ptr<cGIFFrameStream> stream_;
};

// Plays Original and plans the frames; false where a frame cannot be made.
// Count is the number of frames, for Progress.
bool Plan(cOriginal& Source, int32_t Count, std::vector<PlannedFrame>& Frames, ColorIds& Ids, iProgress* Progress) {
    // Every frame lies inside the screen (checked as each is played), so
    // the player's canvas is the screen.
    cGIFPlayer player;
    if (!Source.Start(player)) return false;
    const cGIF& Original = Source.Doc();
    const int32_t w = Original.ScreenWidth(), h = Original.ScreenHeight();
    std::vector<uint32_t> shown(size_t(w) * size_t(h), kEmpty);
    // For each colour id, the last planned frame that drew it (plus one).
    std::vector<uint32_t> seenIn;
    // The pixels of the original's frames and one screen.
    uint64_t original = uint64_t(w) * uint64_t(h);
    if (Progress) Progress->Max(Count);
    for (int32_t k = 1;; ++k) {
        const auto nFrame = int16_t(k);
        if (Progress) {
            Progress->Value(k - 1);
            Progress->CheckStop();
        }
        if (!player.StepFrame()) break;
        if (!Source.Playable(nFrame)) return false;
        const cDib& played = Original.FrameDIBXOR(nFrame);
        original += uint64_t(played.Width()) * uint64_t(played.Height());
        const std::vector<uint32_t>& cur = player.Canvas();
        const uint32_t delay = DelayOf(Original, nFrame);

        // Pixels the new picture shows as empty that the last one covered
        // can only be emptied by disposing of the frame before.
        Base base{&shown, {}, w};
        bool erased = false;
        if (!Frames.empty()) {
            Rect erase;
            for (int32_t y = 0; y < h; ++y) {
                const size_t row = size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x)
                    if (cur[row + size_t(x)] == kEmpty && shown[row + size_t(x)] != kEmpty) Include(erase, x, y);
            }
            if (!erase.Empty()) {
                PlannedFrame& p = Frames.back();
                // A frame that draws nothing is one pixel anywhere: it moves.
                p.Box = p.Drawn == 0 ? erase : Union(p.Box, erase);
                p.Disposal = 2;
                base.Cleared = p.Box;
                erased = true;
            }
        }

        PlannedFrame f;
        f.Source = nFrame;
        f.Delay = delay;
        f.Disposal = 0;
        const uint32_t stamp = uint32_t(Frames.size()) + 1;
        for (int32_t y = 0; y < h; ++y) {
            const size_t row = size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t c = cur[row + size_t(x)];
                if (c == base.At(x, y)) continue;
                // The erasure above leaves nothing to empty here.
                if (c == kEmpty) return false;
                Include(f.Box, x, y);
                ++f.Drawn;
                const uint32_t id = Ids.Id(c);
                if (id >= seenIn.size()) seenIn.resize(size_t(id) + 1, 0);
                if (seenIn[id] != stamp) {
                    seenIn[id] = stamp;
                    f.Colors.push_back(id);
                }
            }
        }
        std::sort(f.Colors.begin(), f.Colors.end());

        if (f.Box.Empty()) {
            // Nothing changes: the time goes to the frame before when the
            // two delays can be joined without changing how long they show.
            if (!erased && !Frames.empty()) {
                PlannedFrame& p = Frames.back();
                if (p.Delay >= 2 && delay >= 2 && p.Delay + delay <= 65535) {
                    p.Delay += delay;
                    continue;
                }
            }
            // Else one transparent pixel keeps the frame and its delay.
            f.Box = {0, 0, 1, 1};
        }
        if (f.Colors.size() > 256 || (f.Colors.size() == 256 && f.NeedsTransparency())) return false;
        Frames.push_back(std::move(f));
        shown = cur;
    }
    if (!Source.Finish()) return false;
    // A frame enlarged for an erasure keeps a transparent index free.
    for (const PlannedFrame& f : Frames)
        if (f.Colors.size() == 256 && f.NeedsTransparency()) return false;
    // Erasures can make frames far larger than the file's own (a sprite
    // that jumps between corners): the rebuilt document may hold no more
    // pixels than the original and one screen, which is also what the
    // memory taken for a file allows for.
    uint64_t planned = 0;
    for (const PlannedFrame& f : Frames) planned += uint64_t(f.Box.Width()) * uint64_t(f.Box.Height());
    return planned <= original;
}

// Chooses the global table and, for frames it cannot serve, local tables,
// and each frame's transparent index. Returns the global table (colour ids
// by index) and its entry count.
void MakePalettes(std::vector<PlannedFrame>& Frames, const ColorIds& Ids, std::vector<uint32_t>& Global,
                  int32_t& GlobalEntries) {
    const size_t total = Ids.Count();
    std::vector<uint32_t> uses(total, 0);
    for (const PlannedFrame& f : Frames)
        for (const uint32_t id : f.Colors) ++uses[id];
    // Most used first; among equals, the colour met first.
    std::vector<uint32_t> order(total);
    for (size_t i = 0; i < total; ++i) order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
    std::vector<uint32_t> rank(total, 0);
    for (size_t i = 0; i < total; ++i) rank[order[i]] = uint32_t(i);

    // A frame that draws every colour and keeps some pixel needs one more
    // entry for its transparent index.
    bool extra = false;
    for (const PlannedFrame& f : Frames) extra = extra || (f.NeedsTransparency() && f.Colors.size() == total);
    const bool allGlobal = total + (extra ? 1 : 0) <= 256;
    Global.assign(order.begin(), order.begin() + std::ptrdiff_t(std::min<size_t>(total, 256)));
    GlobalEntries = allGlobal ? std::max<int32_t>(1, int32_t(total) + (extra ? 1 : 0)) : 256;

    for (PlannedFrame& f : Frames) {
        f.Transparency = f.NeedsTransparency();
        std::vector<uint32_t> ranks;
        ranks.reserve(f.Colors.size());
        for (const uint32_t id : f.Colors) ranks.push_back(rank[id]);
        std::sort(ranks.begin(), ranks.end());
        const bool fits = allGlobal || ((ranks.empty() || ranks.back() < 256) &&
                                        (!f.Transparency || ranks.size() < 256));
        if (fits) {
            // The lowest index none of the frame's colours takes.
            uint32_t t = 0;
            for (const uint32_t r : ranks) {
                if (r != t) break;
                ++t;
            }
            f.Transparent = uint8_t(t);
            continue;
        }
        f.Local = true;
        f.LocalColors = f.Colors;
        std::sort(f.LocalColors.begin(), f.LocalColors.end(),
                  [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
        f.Transparent = uint8_t(f.LocalColors.size());
    }
}

// Writes the planned frames into Rebuilt, playing Original again. Without
// Masks, the frames get no transparency masks (AND bitmaps), which only
// drawing a frame by itself needs.
bool Write(cOriginal& Source, const std::vector<PlannedFrame>& Frames, const ColorIds& Ids,
           const std::vector<uint32_t>& Global, int32_t GlobalEntries, bool DisableInterlacing, bool Masks,
           cGIF& Rebuilt) {
    cGIFPlayer player;
    if (!Source.Start(player)) return false;
    const cGIF& Original = Source.Doc();
    const int32_t w = Original.ScreenWidth(), h = Original.ScreenHeight();
    std::array<uint8_t, 1024> globalPalette{};
    std::vector<int32_t> globalIndex(Ids.Count(), -1);
    for (size_t i = 0; i < Global.size(); ++i) {
        PutColorAt(globalPalette.data(), i, Ids.Color(Global[i]));
        globalIndex[Global[i]] = int32_t(i);
    }
    std::vector<int32_t> localIndex(Ids.Count(), -1);

    int16_t played = 0;
    std::vector<uint32_t> shown(size_t(w) * size_t(h), kEmpty);
    for (size_t j = 0; j < Frames.size(); ++j) {
        const PlannedFrame& f = Frames[j];
        while (played < f.Source) {
            if (!player.StepFrame()) return false;
            ++played;
        }
        const std::vector<uint32_t>& cur = player.Canvas();
        const Base base{&shown, j > 0 && Frames[j - 1].Disposal == 2 ? Frames[j - 1].Box : Rect{}, w};

        const auto n = int16_t(j + 1);
        Rebuilt.FrameInsert(n, f.Box.Width(), f.Box.Height());
        cDib& xr = Rebuilt.FrameDIBXOR(n);
        if (!HasPixels(xr)) return false;
        if (!Masks) Rebuilt.FrameDIBAND(n).Destroy();
        Rebuilt.FrameLeft(n, uint16_t(f.Box.Left));
        Rebuilt.FrameTop(n, uint16_t(f.Box.Top));
        Rebuilt.FrameDelay(n, uint16_t(f.Delay));
        Rebuilt.FrameDisposalMethod(n, f.Disposal);
        Rebuilt.FrameUserInput(n, Original.FrameUserInput(f.Source));
        Rebuilt.FrameInterlaced(n, !DisableInterlacing && Original.FrameInterlaced(f.Source));
        Rebuilt.FrameUseTransparentColor(n, f.Transparency);
        Rebuilt.FrameTransparentColorIndex(n, f.Transparency ? f.Transparent : 0);

        const std::vector<int32_t>* index = &globalIndex;
        uint8_t* pal = Rebuilt.lpLocalPalette(n);
        if (f.Local) {
            for (size_t i = 0; i < f.LocalColors.size(); ++i) {
                localIndex[f.LocalColors[i]] = int32_t(i);
                PutColorAt(pal, i, Ids.Color(f.LocalColors[i]));
            }
            Rebuilt.LocalPaletteUsed(n, true);
            Rebuilt.LocalPaletteEntries(n, int16_t(f.LocalColors.size() + (f.Transparency ? 1 : 0)));
            index = &localIndex;
        } else {
            std::memcpy(pal, globalPalette.data(), globalPalette.size());
            Rebuilt.LocalPaletteEntries(n, int16_t(GlobalEntries));
        }

        uint64_t drawn = 0;
        for (int32_t y = f.Box.Top; y < f.Box.Bottom; ++y) {
            uint8_t* dst = xr.Row(y - f.Box.Top);
            for (int32_t x = f.Box.Left; x < f.Box.Right; ++x) {
                const uint32_t c = cur[size_t(y) * size_t(w) + size_t(x)];
                uint8_t v = f.Transparent;
                if (c != base.At(x, y)) {
                    const uint32_t id = Ids.Find(c);
                    const int32_t i = id == UINT32_MAX ? -1 : (*index)[id];
                    if (i < 0) return false;
                    v = uint8_t(i);
                    ++drawn;
                }
                dst[x - f.Box.Left] = v;
            }
        }
        // The second play must find what the first one planned.
        if (drawn != f.Drawn) return false;
        if (f.Local)
            for (const uint32_t id : f.LocalColors) localIndex[id] = -1;
        Rebuilt.FrameMask(n, Rebuilt.FrameTransparentColorIndex(n));
        shown = cur;
    }

    if (!Source.Finish()) return false;
    Rebuilt.CopyFileAttributes(Original);
    Rebuilt.GlobalPaletteExists(true);
    Rebuilt.GlobalPaletteSorted(false);
    Rebuilt.GlobalPaletteEntries(int16_t(GlobalEntries));
    std::memcpy(Rebuilt.lpGlobalPalette(), globalPalette.data(), globalPalette.size());
    return true;
}

}  // namespace

bool CanRebuildFromCanvases(const cGIF& Gif) {
    if (Gif.IsDamaged() || Gif.Version() != eGIFVersion::GIF89a || Gif.FramesCount() < 1) return false;
    const int32_t w = Gif.ScreenWidth(), h = Gif.ScreenHeight();
    if (w == 0 || h == 0) return false;
    for (int32_t k = 1; k <= Gif.FramesCount(); ++k) {
        const auto n = int16_t(k);
        if (!HasPixels(Gif.FrameDIBXOR(n)) || Gif.FrameDisposalMethod(n) > 3) return false;
        const Rect r = FrameRect(Gif, n);
        if (r.Empty() || r.Right > w || r.Bottom > h) return false;
    }
    return true;
}

namespace {

cError CannotRebuild() { return {eError::OptimizationFailed, "the animation cannot be rebuilt from its pictures"}; }

cStatus Rebuild(cOriginal& Original, int32_t Count, cGIF& Rebuilt, bool DisableInterlacing, bool Masks,
                iProgress* Progress) {
    const cError cannot = CannotRebuild();
    cStatus status = cannot;
    try {
        std::vector<PlannedFrame> frames;
        ColorIds ids;
        if (!Plan(Original, Count, frames, ids, Progress)) return cannot;
        std::vector<uint32_t> global;
        int32_t globalEntries = 0;
        MakePalettes(frames, ids, global, globalEntries);
        if (Write(Original, frames, ids, global, globalEntries, DisableInterlacing, Masks, Rebuilt)) return {};
    } catch (const std::exception&) {
        // No memory for the pictures or the frames: no rebuilt document.
        status = ErrorFromException(eError::OptimizationFailed);
    }
    Rebuilt.Destroy();
    return status;
}

}  // namespace

bool MayRebuildFromFile(std::span<const uint8_t> File, const cGIFMeasure& Measure) {
    const cGIFMeasure& m = Measure;
    if (File.size() < 10 || std::memcmp(File.data(), "GIF89a", 6) != 0) return false;
    const int64_t w = File[6] | File[7] << 8, h = File[8] | File[9] << 8;
    if (w == 0 || h == 0 || uint64_t(w * h) > kRebuildMaxScreenPixels) return false;
    if (m.Frames < 1 || m.OddDisposals != 0 || !m.HasFirst) return false;
    if (m.FirstLeft + m.FirstWidth > w || m.FirstTop + m.FirstHeight > h) return false;
    return !m.HasOthers || (m.OthersRight <= w && m.OthersBottom <= h);
}

cStatus RebuildFromCanvases(const cGIF& Original, cGIF& Rebuilt, bool DisableInterlacing, iProgress* Progress) {
    Rebuilt.Destroy();
    if (!CanRebuildFromCanvases(Original))
        return CannotRebuild();
    cOriginal original(Original);
    return Rebuild(original, Original.FramesCount(), Rebuilt, DisableInterlacing, true, Progress);
}

cStatus RebuildFromFile(std::span<const uint8_t> File, int32_t Frames, cGIF& Rebuilt, bool DisableInterlacing,
                        iProgress* Progress) {
    Rebuilt.Destroy();
    cOriginal original(File);
    return Rebuild(original, Frames, Rebuilt, DisableInterlacing, false, Progress);
}

}  // namespace zopra
