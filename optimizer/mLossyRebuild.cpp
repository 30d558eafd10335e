#include "mLossyRebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <numeric>
#include <unordered_map>

#include "GIFFormat.h"
#include "GIFLZWEncLossy.h"
#include "GIFLZWEncMax.h"
#include "FrameGeometry.h"
#include "cGIFPlayer.h"
#include "mCanvasRebuild.h"

namespace zopra {

namespace {

// A canvas pixel that shows nothing, as the player holds it. Colours are
// held as the palette storage's blue, green, red bytes (blue lowest), so no
// colour has the top byte set.
constexpr uint32_t kEmpty = cGIFPlayer::kBackground;

// More distinct colours than this are not worth a search for a table.
constexpr size_t kMaxColours = 4096;

// The colours the pictures show, numbered from 1 (0 is "nothing shows").
class ColourClasses {
public:
    ColourClasses() : colours_(1, 0), uses_(1, 0) {}
    uint16_t Of(uint32_t Colour) {
        if (Colour == lastColour_ && last_ != 0) return last_;
        auto [it, added] = ids_.try_emplace(Colour, uint16_t(0));
        if (added) {
            if (colours_.size() > kMaxColours) throw TooMany();
            it->second = uint16_t(colours_.size());
            colours_.push_back(Colour);
            uses_.push_back(0);
        }
        lastColour_ = Colour;
        last_ = it->second;
        return last_;
    }
    void Use(uint16_t Class) { ++uses_[Class]; }
    size_t Count() const noexcept { return colours_.size(); }  // with class 0
    uint32_t Colour(size_t Class) const { return colours_[Class]; }
    uint64_t Uses(size_t Class) const { return uses_[Class]; }
    const std::vector<uint32_t>& Colours() const noexcept { return colours_; }
    struct TooMany {};

private:
    std::unordered_map<uint32_t, uint16_t> ids_;
    std::vector<uint32_t> colours_;
    std::vector<uint64_t> uses_;
    uint32_t lastColour_ = 0;
    uint16_t last_ = 0;
};

// The table: the colours by use, most used first; when there are more than
// 255, the least used go where another colour within the bound stays (and
// is then kept for good, so that each colour that goes keeps a stand-in).
bool ChoosePalette(const ColourClasses& Classes, uint32_t Bound2, std::vector<uint32_t>& Palette) {
    const size_t count = Classes.Count() - 1;
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 1u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return Classes.Uses(a) > Classes.Uses(b); });
    std::vector<bool> gone(count + 1, false), kept(count + 1, false);
    size_t left = count;
    for (size_t k = count; k-- > 0 && left > 255;) {
        const uint32_t c = order[k];
        if (kept[c]) continue;
        // The most used colour within the bound that stays.
        for (size_t j = 0; j < count; ++j) {
            const uint32_t d = order[j];
            if (d == c || gone[d]) continue;
            if (ColourDistance2(Classes.Colour(c), Classes.Colour(d)) <= Bound2) {
                gone[c] = true;
                kept[d] = true;
                --left;
                break;
            }
        }
    }
    if (left > 255) return false;
    Palette.clear();
    for (const uint32_t c : order)
        if (!gone[c]) Palette.push_back(Classes.Colour(c));
    return true;
}

bool Encode(const cGIF& Original, const cLossyOptions& Options, std::vector<uint8_t>& Out) {
    const int32_t w = Original.ScreenWidth(), h = Original.ScreenHeight();
    const int32_t frames = Original.FramesCount();
    const uint32_t bound2 = Options.Bound * Options.Bound;
    const size_t screen = size_t(w) * size_t(h);

    // First play: the colours shown (and how often each newly shows), and
    // where each picture shows nothing over pixels the one before showed.
    ColourClasses classes;
    std::vector<Rect> erase(size_t(frames) + 2);
    {
        cGIFPlayer player(Original, eOddDisposal::FourRestores);
        std::vector<uint32_t> before(screen, kEmpty);
        for (int32_t k = 1; k <= frames; ++k) {
            player.StepFrame();
            const std::vector<uint32_t>& cur = player.Canvas();
            for (int32_t y = 0; y < h; ++y) {
                const size_t row = size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t c = cur[row + size_t(x)];
                    if (c == before[row + size_t(x)]) continue;
                    if (c == kEmpty)
                        Include(erase[size_t(k)], x, y);
                    else
                        classes.Use(classes.Of(c));
                }
            }
            before = cur;
        }
    }
    std::vector<uint32_t> palette;
    if (!ChoosePalette(classes, bound2, palette)) return false;
    const size_t colours = palette.size();
    std::array<uint32_t, 256> paletteRGB{};
    std::copy(palette.begin(), palette.end(), paletteRGB.begin());

    // Per class the table entries within the bound, and the nearest.
    const size_t classCount = classes.Count();
    std::vector<uint64_t> allowed(4 * classCount, 0);
    std::vector<uint8_t> nearest(classCount, 0);
    for (size_t c = 1; c < classCount; ++c) {
        uint32_t best = UINT32_MAX;
        for (size_t v = 0; v < colours; ++v) {
            const uint32_t d = ColourDistance2(classes.Colour(c), palette[v]);
            if (d <= bound2) allowed[4 * c + v / 64] |= uint64_t(1) << (v % 64);
            if (d < best) {
                best = d;
                nearest[c] = uint8_t(v);
            }
        }
        if (best > bound2) return false;
    }

    cGIF doc;
    std::vector<cEncodedFrame> encoded;
    std::vector<uint32_t> delays;
    std::vector<uint8_t> disposals;
    cLZWEncoderLossy encoder(Options.Compat);
    // What the result shows before the next frame (after the disposal of
    // the last one).
    std::vector<uint32_t> shown(screen, kEmpty);
    std::vector<uint16_t> words;
    std::vector<uint32_t> transparentCost;
    std::vector<uint8_t> chosen;
    std::array<uint8_t, 1024> globalPalette{};
    for (size_t v = 0; v < colours; ++v) PutColorAt(globalPalette.data(), v, palette[v]);
    size_t entries = std::max<size_t>(colours, 1);

    cGIFPlayer player(Original, eOddDisposal::FourRestores);
    for (int32_t k = 1; k <= frames; ++k) {
        const auto source = int16_t(k);
        player.StepFrame();
        const std::vector<uint32_t>& cur = player.Canvas();
        const uint32_t delay = DelayOf(Original, source);
        // The pixels that must change.
        Rect box;
        for (int32_t y = 0; y < h; ++y) {
            const size_t row = size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t c = cur[row + size_t(x)], b = shown[row + size_t(x)];
                if (c == b) continue;
                // Emptied by the disposal planned with the frame before.
                if (c == kEmpty) return false;
                if (b == kEmpty || ColourDistance2(b, c) > bound2) Include(box, x, y);
            }
        }
        const Rect& toErase = erase[size_t(k) + 1];
        const bool disposes = k < frames && !toErase.Empty();
        const bool afterDisposal = !disposals.empty() && disposals.back() == 2;
        if (box.Empty() && !disposes && !delays.empty() && !afterDisposal && delays.back() >= 2 && delay >= 2 &&
            delays.back() + delay <= 65535) {
            delays.back() += delay;
            continue;
        }
        if (disposes) box = Union(box, toErase);
        if (box.Empty()) box = {0, 0, 1, 1};

        // What each pixel may become, in the order the data holds them.
        const bool interlaced = !Options.DisableInterlacing && Original.FrameInterlaced(source);
        const std::vector<int32_t> rows = gif::RowOrder(box.Height(), interlaced);
        const size_t count = size_t(box.Width()) * size_t(box.Height());
        words.resize(count);
        transparentCost.resize(count);
        // The nearest colours of the pixels that must change.
        std::array<bool, 256> preferred{};
        bool anyTransparent = false;
        size_t at = 0;
        for (const int32_t r : rows) {
            const size_t row = size_t(box.Top + r) * size_t(w);
            for (int32_t x = box.Left; x < box.Right; ++x, ++at) {
                const uint32_t c = cur[row + size_t(x)], b = shown[row + size_t(x)];
                uint16_t word = 0;
                uint32_t cost = 0;
                bool keeps = false;
                if (c == kEmpty) {
                    keeps = true;
                } else {
                    word = classes.Of(c);
                    if (b != kEmpty) {
                        cost = ColourDistance2(b, c);
                        keeps = cost <= bound2;
                    }
                    if (!keeps) preferred[nearest[word]] = true;
                }
                if (keeps) {
                    word |= cLZWEncoderLossy::kTransparentAllowed;
                    anyTransparent = true;
                }
                words[at] = word;
                transparentCost[at] = cost;
            }
        }
        // The transparent index: the lowest that no nearest colour of a
        // pixel that must change takes; codes as narrow as those colours
        // and that index allow.
        int transparent = -1;
        int top = 0;
        for (int v = 0; v < 256; ++v)
            if (preferred[size_t(v)]) top = v;
        if (anyTransparent) {
            transparent = 0;
            while (preferred[size_t(transparent)]) ++transparent;
            top = std::max(top, transparent);
            if (size_t(transparent) + 1 > entries) entries = size_t(transparent) + 1;
        }
        const int codeSize = cLZWEncoderMax::MinimumCodeSizeFor(top);

        cLZWEncoderLossy::cFrame frame;
        frame.Pixels = words;
        frame.Allowed = allowed;
        frame.ClassColour = classes.Colours();
        frame.Palette = &paletteRGB;
        frame.TransparentCost = transparentCost;
        frame.Transparent = transparent;
        // Strings start at the nearest colour, and keep a root mean square
        // error of at most half the bound, so that the bound is the worst
        // case rather than the common one.
        frame.First = nearest;
        frame.MeanCost = bound2 / 4;
        cEncodedFrame e;
        if (!encoder.EncodeFrame(e.Data, chosen, frame, codeSize)) return false;
        e.MinimumCodeSize = uint8_t(codeSize);
        e.Interlaced = interlaced;
        encoded.push_back(std::move(e));

        const auto n = int16_t(encoded.size());
        doc.FrameInsert(n, box.Width(), box.Height());
        cDib& xr = doc.FrameDIBXOR(n);
        if (!HasPixels(xr)) return false;
        doc.FrameLeft(n, uint16_t(box.Left));
        doc.FrameTop(n, uint16_t(box.Top));
        doc.FrameUserInput(n, Original.FrameUserInput(source));
        doc.FrameInterlaced(n, interlaced);
        doc.FrameUseTransparentColor(n, transparent >= 0);
        doc.FrameTransparentColorIndex(n, uint8_t(std::max(transparent, 0)));
        at = 0;
        for (const int32_t r : rows) {
            uint8_t* dst = xr.Row(r);
            const size_t row = size_t(box.Top + r) * size_t(w);
            for (int32_t x = 0; x < box.Width(); ++x, ++at) {
                const uint8_t v = chosen[at];
                dst[x] = v;
                if (int(v) != transparent) shown[row + size_t(box.Left + x)] = paletteRGB[v];
            }
        }
        delays.push_back(delay);
        disposals.push_back(disposes ? 2 : 0);
        if (disposes)
            for (int32_t y = box.Top; y < box.Bottom; ++y)
                std::fill_n(shown.begin() + std::ptrdiff_t(size_t(y) * size_t(w) + size_t(box.Left)), box.Width(), kEmpty);
    }

    for (size_t j = 0; j < encoded.size(); ++j) {
        const auto n = int16_t(j + 1);
        doc.FrameDelay(n, uint16_t(delays[j]));
        doc.FrameDisposalMethod(n, disposals[j]);
        std::memcpy(doc.lpLocalPalette(n), globalPalette.data(), globalPalette.size());
        doc.LocalPaletteEntries(n, int16_t(entries));
        doc.FrameMask(n, doc.FrameTransparentColorIndex(n));
    }
    doc.CopyFileAttributes(Original);
    doc.GlobalPaletteExists(true);
    doc.GlobalPaletteSorted(false);
    doc.GlobalPaletteEntries(int16_t(entries));
    std::memcpy(doc.lpGlobalPalette(), globalPalette.data(), globalPalette.size());
    cMaxLZWOptions write;
    write.Compat = Options.Compat;
    write.PixelChoices = false;
    write.Encoded = &encoded;
    return bool(doc.SaveToStream(Out, 1, doc.FramesCount(), 0, &write));
}

}  // namespace

cStatus EncodeLossy(const cGIF& Original, const cLossyOptions& Options, std::vector<uint8_t>& Out) {
    Out.clear();
    const cError cannot{eError::OptimizationFailed, "the animation cannot be rebuilt within the bound"};
    if (!CanRebuildFromCanvases(Original) || Options.Bound > kMaxLossyBound) return cannot;
    if (uint64_t(Original.ScreenWidth()) * Original.ScreenHeight() > kRebuildMaxScreenPixels)
        return cannot;
    cStatus status = cannot;
    try {
        if (Encode(Original, Options, Out)) return {};
    } catch (const ColourClasses::TooMany&) {
    } catch (const std::exception&) {
        // No memory for the pictures or the frames.
        status = ErrorFromException(eError::OptimizationFailed);
    }
    Out.clear();
    return status;
}

}  // namespace zopra
