#include "cGIFPixelChoices.h"

#include <algorithm>
#include <array>

#include "GIFLZWEncMax.h"

namespace zopra {

namespace {

// The colour of a value beyond the frame's table, for comparing with the
// canvas: it equals no canvas value (no colour has its top byte set, and
// the player's empty pixel is another value).
constexpr uint32_t kNoColour = 0xFE000000u;

// An entry's colour as the player holds it (blue in the low byte).
uint32_t EntryColour(const uint8_t* palette, int v) noexcept {
    const uint8_t* p = palette + 4 * v;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

}  // namespace

cGIFPixelChoices::cGIFPixelChoices(const cGIF& Gif) : gif_(Gif) {
    width_ = Gif.ScreenWidth();
    height_ = Gif.ScreenHeight();
    const int16_t count = Gif.FramesCount();
    if (Gif.Version() != eGIFVersion::GIF89a || width_ <= 0 || height_ <= 0 || count <= 0) return;
    if (uint64_t(width_) * uint64_t(height_) > kMaxScreenPixels) return;
    for (int32_t n = 1; n <= count; ++n) {
        const auto nf = int16_t(n);
        const cDib& xor_ = Gif.FrameDIBXOR(nf);
        if (xor_.BPP() != 8 || !xor_.hDib()) return;
        const int32_t left = Gif.FrameLeft(nf), top = Gif.FrameTop(nf);
        if (left < 0 || top < 0 || left + xor_.Width() > width_ || top + xor_.Height() > height_) return;
        if (Gif.FrameDisposalMethod(nf) > 3) return;
    }
    // Pixels beyond their colour table show differently across browsers:
    // what lies under them has no one colour to match.
    if (Gif.HasPixelsBeyondColorTables()) return;
    player_.Start(Gif, eOddDisposal::FourRestores);
    enabled_ = true;
}

bool cGIFPixelChoices::Frame(int16_t nFrame) {
    primary_.clear();
    alternative_.clear();
    if (!enabled_) return false;
    // The screen as this frame finds it: the frame before drawn and
    // disposed of.
    player_.DisposeLast();
    const std::vector<uint32_t>& canvas = player_.Canvas();
    const cDib& xor_ = gif_.FrameDIBXOR(nFrame);
    const int32_t w = xor_.Width(), h = xor_.Height();
    const int32_t left = gif_.FrameLeft(nFrame), top = gif_.FrameTop(nFrame);
    const uint8_t* palette = nullptr;
    const int entries = TableOf(nFrame, palette);
    const bool hadTransparent = gif_.FrameUseTransparentColor(nFrame);
    const int oldIndex = gif_.FrameTransparentColorIndex(nFrame);
    auto transparent = [&](int v) { return hadTransparent && v == oldIndex; };
    // Each value's colour; values beyond the table match nothing shown.
    std::array<uint32_t, 256> colourOf;
    colourOf.fill(kNoColour);
    for (int v = 0; v < std::min(entries, 256); ++v) colourOf[size_t(v)] = EntryColour(palette, v);

    // The values opaque pixels use, and whether any repeats what shows.
    std::array<bool, 256> used{};
    int highest = 0;
    bool repeats = false;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = xor_.Row(y);
        const uint32_t* below = canvas.data() + size_t(top + y) * size_t(width_) + size_t(left);
        for (int32_t x = 0; x < w; ++x) {
            const int v = row[x];
            if (transparent(v)) continue;
            used[size_t(v)] = true;
            highest = std::max(highest, v);
            repeats = repeats || below[x] == colourOf[size_t(v)];
        }
    }
    int lowestFree = 0;
    while (lowestFree < 256 && used[size_t(lowestFree)]) ++lowestFree;
    // The code size the opaque pixels need; a transparent index above it
    // would widen every code.
    const int codeBits = cLZWEncoderMax::MinimumCodeSizeFor(highest);

    if (hadTransparent) {
        useTransparent_ = true;
        transparentIndex_ = uint8_t(std::min(lowestFree, oldIndex));
    } else {
        useTransparent_ = repeats && lowestFree < entries && lowestFree < (1 << codeBits);
        transparentIndex_ = useTransparent_ ? uint8_t(lowestFree) : 0;
    }
    const int newIndex = useTransparent_ ? transparentIndex_ : -1;

    // The lowest entry of each colour, but for the transparent one, in a
    // small open-addressed table (slot value: entry + 1, 0 for empty).
    constexpr uint32_t kSlotBits = 10;
    std::array<uint32_t, size_t(1) << kSlotBits> keys{};
    std::array<uint16_t, size_t(1) << kSlotBits> slotEntry{};
    auto slotOf = [](uint32_t colour) { return (colour * 2654435761u) >> (32 - kSlotBits); };
    for (int v = 0; v < std::min(entries, 256); ++v) {
        if (v == newIndex) continue;
        const uint32_t colour = colourOf[size_t(v)];
        uint32_t slot = slotOf(colour);
        while (slotEntry[slot] != 0 && keys[slot] != colour) slot = (slot + 1) & ((1u << kSlotBits) - 1);
        if (slotEntry[slot] == 0) {
            keys[slot] = colour;
            slotEntry[slot] = uint16_t(v + 1);
        }
    }
    auto entryOf = [&](uint32_t colour) -> int {
        for (uint32_t slot = slotOf(colour);; slot = (slot + 1) & ((1u << kSlotBits) - 1)) {
            if (slotEntry[slot] == 0) return -1;
            if (keys[slot] == colour) return slotEntry[slot] - 1;
        }
    };

    primary_.resize(size_t(w) * size_t(h));
    alternative_.resize(primary_.size());
    uint32_t lastColour = 0;
    int lastEntry = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = xor_.Row(y);
        const uint32_t* below = canvas.data() + size_t(top + y) * size_t(width_) + size_t(left);
        uint8_t* p = primary_.data() + size_t(y) * size_t(w);
        uint8_t* a = alternative_.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const int v = row[x];
            if (transparent(v)) {
                p[x] = uint8_t(newIndex);
                a[x] = p[x];
                const uint32_t shown = below[x];
                if (shown == cGIFPlayer::kBackground) continue;
                if (shown != lastColour) {
                    lastColour = shown;
                    lastEntry = entryOf(shown);
                }
                if (lastEntry >= 0) a[x] = uint8_t(lastEntry);
            } else {
                p[x] = uint8_t(v);
                a[x] = useTransparent_ && below[x] == colourOf[size_t(v)] ? uint8_t(newIndex) : uint8_t(v);
            }
        }
    }
    if (useTransparent_) PreferRuns();
    player_.DrawNext();
    return true;
}

void cGIFPixelChoices::PreferRuns() {
    // Pixels that may show what is below come in stretches, in row order.
    // A stretch over one colour is best written in that colour: it then
    // joins the pixels of that colour around it into one run. A stretch
    // over several colours becomes one transparent run instead.
    const auto t = transparentIndex_;
    const size_t count = primary_.size();
    size_t i = 0;
    while (i < count) {
        auto open = [&](size_t k) { return primary_[k] != alternative_[k] || primary_[k] == t; };
        if (!open(i)) {
            ++i;
            continue;
        }
        size_t end = i;
        bool oneColour = true;
        const auto colourOf = [&](size_t k) { return primary_[k] == t ? alternative_[k] : primary_[k]; };
        const uint8_t first = colourOf(i);
        for (; end < count && open(end); ++end) oneColour = oneColour && colourOf(end) == first;
        for (size_t k = i; k < end; ++k) {
            if (primary_[k] == alternative_[k]) continue;
            const uint8_t colour = colourOf(k);
            primary_[k] = oneColour ? colour : t;
            alternative_[k] = oneColour ? t : colour;
        }
        i = end;
    }
}

int cGIFPixelChoices::TableOf(int16_t nFrame, const uint8_t*& Palette) const {
    if (gif_.LocalPaletteUsed(nFrame)) {
        Palette = gif_.lpLocalPalette(nFrame);
        return gif_.LocalPaletteEntries(nFrame);
    }
    Palette = gif_.lpGlobalPalette();
    return gif_.GlobalPaletteExists() ? gif_.GlobalPaletteEntries() : 0;
}

}  // namespace zopra
