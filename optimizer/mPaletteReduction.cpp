#include "mPaletteReduction.h"

#include <array>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "FrameGeometry.h"

namespace zopra {

namespace {

using Storage = std::array<uint8_t, 1024>;

// The new numbering of a palette's entries.
struct Reduction {
    std::array<bool, 256> used{};
    std::array<uint8_t, 256> remap{};  // 0 for unused entries
    int count = 0;                     // entries in use
};

// Marks the entries that the frames' pixels use. False when a pixel lies at
// or beyond the entry count: nothing may then be changed.
bool MarkUsed(const cGIF& Gif, const std::vector<int16_t>& Frames, int Entries, Reduction& r,
              iProgress* Progress) {
    for (const int16_t f : Frames) {
        if (Progress) {
            Progress->Value(f);
            Progress->CheckStop();
        }
        const cDib& dib = Gif.FrameDIBXOR(f);
        if (!HasPixels(dib)) continue;
        for (int32_t y = 0; y < dib.Height(); ++y) {
            const uint8_t* row = dib.Row(y);
            for (int32_t x = 0; x < dib.Width(); ++x) r.used[row[x]] = true;
        }
    }
    for (int i = Entries; i < 256; ++i)
        if (r.used[size_t(i)]) return false;
    for (int i = 0; i < Entries; ++i)
        if (r.used[size_t(i)]) r.remap[size_t(i)] = uint8_t(r.count++);
    return true;
}

// The palette with only the used entries, in their old order; the rest zero.
Storage Reduced(const uint8_t* Old, const Reduction& r, int Entries) {
    Storage out{};
    if (r.count == 0) {
        std::memcpy(out.data(), Old, 4);
        return out;
    }
    for (int i = 0; i < Entries; ++i)
        if (r.used[size_t(i)]) std::memcpy(out.data() + 4 * r.remap[size_t(i)], Old + 4 * i, 4);
    return out;
}

// Renumbers a frame's pixels and transparent index. A transparent index that
// no pixel uses has no new number: the frame then shows no transparent pixel
// and its transparency is dropped (giving it the number 0 would turn the
// pixels of entry 0 transparent).
void Renumber(cGIF& Gif, int16_t f, const Reduction& r) {
    cDib& dib = Gif.FrameDIBXOR(f);
    if (HasPixels(dib)) {
        for (int32_t y = 0; y < dib.Height(); ++y) {
            uint8_t* row = dib.Row(y);
            for (int32_t x = 0; x < dib.Width(); ++x) row[x] = r.remap[row[x]];
        }
    }
    const uint8_t t = Gif.FrameTransparentColorIndex(f);
    if (Gif.FrameUseTransparentColor(f) && !r.used[t]) Gif.FrameUseTransparentColor(f, false);
    Gif.FrameTransparentColorIndex(f, Gif.FrameUseTransparentColor(f) ? r.remap[t] : uint8_t(0));
}

int16_t NewCount(const Reduction& r) { return int16_t(r.count == 0 ? 1 : r.count); }

// The count of a pass that failed, with its error for the caller.
int16_t Failed(cError* Error, cError Why) {
    if (Error) *Error = std::move(Why);
    return -1;
}

}  // namespace

int16_t ReduceGlobalPalette(cGIF& Gif, iProgress& Progress, cError* Error) {
    try {
        const int16_t n = Gif.FramesCount();
        Progress.Max(2 * int32_t(n));
        std::vector<int16_t> frames;
        for (int f = 1; f <= n; ++f)
            if (!Gif.LocalPaletteUsed(int16_t(f))) frames.push_back(int16_t(f));

        if (!Gif.GlobalPaletteExists()) {
            Progress.Value(0);
            return 0;
        }
        if (frames.empty()) {
            Gif.GlobalPaletteExists(false);
            Gif.GlobalPaletteEntries(0);
            std::memset(Gif.lpGlobalPalette(), 0, 1024);
            Progress.Value(0);
            return 0;
        }

        const int entries = Gif.GlobalPaletteEntries();
        if (entries < 1 || entries > 256) throw std::out_of_range("global palette entry count");
        Reduction r;
        if (!MarkUsed(Gif, frames, entries, r, &Progress)) {
            Progress.Value(0);
            return Failed(Error, {eError::OptimizationFailed, "a pixel lies beyond the global palette"});
        }
        if (r.count == entries) {
            Progress.Value(0);
            return 0;
        }

        const Storage reduced = Reduced(Gif.lpGlobalPalette(), r, entries);
        std::memcpy(Gif.lpGlobalPalette(), reduced.data(), reduced.size());
        Gif.GlobalPaletteEntries(NewCount(r));
        // An unused background colour (or one beyond the table) becomes 0.
        Gif.ScreenBackgroundColorIndex(r.remap[Gif.ScreenBackgroundColorIndex()]);
        for (const int16_t f : frames) {
            Progress.Value(n + f);
            Progress.CheckStop();
            Renumber(Gif, f, r);
            std::memcpy(Gif.lpLocalPalette(f), reduced.data(), reduced.size());
            Gif.LocalPaletteEntries(f, Gif.GlobalPaletteEntries());
            Gif.FrameMask(f, Gif.FrameTransparentColorIndex(f));
        }
        Progress.Value(0);
        return int16_t(entries - Gif.GlobalPaletteEntries());
    } catch (const std::exception&) {
        Progress.Value(0);
        return Failed(Error, ErrorFromException(eError::OptimizationFailed));
    }
}

int16_t ReduceLocalPalette(cGIF& Gif, int16_t nFrame, cError* Error) {
    try {
        if (!Gif.LocalPaletteUsed(nFrame)) return 0;
        const int entries = Gif.LocalPaletteEntries(nFrame);
        if (entries < 1 || entries > 256) throw std::out_of_range("local palette entry count");
        Reduction r;
        if (!MarkUsed(Gif, {nFrame}, entries, r, nullptr))
            return Failed(Error, {eError::OptimizationFailed, "a pixel lies beyond the frame's palette"});
        if (r.count == entries) return 0;

        const Storage reduced = Reduced(Gif.lpLocalPalette(nFrame), r, entries);
        std::memcpy(Gif.lpLocalPalette(nFrame), reduced.data(), reduced.size());
        Gif.LocalPaletteEntries(nFrame, NewCount(r));
        Renumber(Gif, nFrame, r);
        Gif.FrameMask(nFrame, Gif.FrameTransparentColorIndex(nFrame));
        return int16_t(entries - Gif.LocalPaletteEntries(nFrame));
    } catch (const std::exception&) {
        return Failed(Error, ErrorFromException(eError::OptimizationFailed));
    }
}

}  // namespace zopra
