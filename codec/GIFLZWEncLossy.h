// LZW encoding with a tolerance: each pixel may be written as any of a set
// of values (the palette colours near enough to the colour it must show,
// and the transparent index where what is shown already is near enough),
// and the encoder takes, code by code, the longest string of its table whose
// pixels all take allowed values. Used only by the opt-in lossy mode.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zopra {

class cLZWEncoderLossy {
public:
    // A pixel word: the pixel's class (the colour it must show, bits 0 to
    // 14) and whether it may be written as the transparent value (bit 15).
    static constexpr uint16_t kTransparentAllowed = 0x8000;
    static constexpr uint16_t kClassMask = 0x7FFF;
    // The most classes a frame may have.
    static constexpr uint32_t kMaxClasses = 0x8000;

    // One frame's pixels in stream order and what each may become.
    struct cFrame {
        std::span<const uint16_t> Pixels;
        // Per class, four 64-bit words: bit v says that value v may be
        // written for a pixel of the class. The transparent value's bit is
        // ignored (see Pixels). Values from 2^MinimumCodeSize on are never
        // taken.
        std::span<const uint64_t> Allowed;
        // What a value costs at a pixel, to choose among strings of equal
        // length: per class its colour (0xRRGGBB), per value the palette's
        // colour, and per pixel what choosing the transparent value costs
        // (the squared distance of what shows there), when it is allowed.
        std::span<const uint32_t> ClassColour;
        const std::array<uint32_t, 256>* Palette = nullptr;
        std::span<const uint32_t> TransparentCost;
        // The transparent value; -1 for none.
        int Transparent = -1;
        // A string longer than one pixel is taken only when its cost is at
        // most this much a pixel.
        uint64_t MeanCost = UINT64_MAX;
        // When not empty: per class the value a string starts with (besides
        // the transparent one, where allowed); any allowed value where that
        // one cannot be written.
        std::span<const uint8_t> First;
    };

    // What to do with a full string table (see cLZWEncoderMax).
    enum class eFullTable : uint8_t { Keep, ClearAtOnce, ClearOnWindow };

    // Caps the table at 4,093 entries and clears it when full, as
    // cMaxLZWOptions::Compat does.
    explicit cLZWEncoderLossy(bool Compat = false) : compat_(Compat) {}

    // The packed code stream (no sub-blocks) of Frame under Policy, with the
    // value written for each pixel in Chosen (stream order). Every pixel
    // must allow some value below 2^MinimumCodeSize; false, with nothing
    // written, when one does not.
    bool EncodeStream(std::vector<uint8_t>& Out, std::vector<uint8_t>& Chosen, const cFrame& Frame,
                      int MinimumCodeSize, eFullTable Policy);

    // The shortest of the policies' streams as data sub-blocks appended to
    // Out, its values in Chosen; false when EncodeStream fails.
    bool EncodeFrame(std::vector<uint8_t>& Out, std::vector<uint8_t>& Chosen, const cFrame& Frame,
                     int MinimumCodeSize);

private:
    // The longest allowed string at pixel At (ties: the lower cost),
    // written into Chosen; its code and length.
    struct cMatch {
        uint32_t Code = 0;
        uint32_t Length = 0;
        uint64_t Cost = 0;
    };
    // Forgets the extensions of the codes below Next.
    void EmptyTable(uint32_t Next);
    bool Allowed(const cFrame& Frame, size_t At, uint32_t Value) const noexcept {
        const uint16_t word = Frame.Pixels[At];
        if (int(Value) == Frame.Transparent) return (word & kTransparentAllowed) != 0;
        const size_t c = word & kClassMask;
        return (Frame.Allowed[4 * c + (Value >> 6)] >> (Value & 63) & 1) != 0;
    }
    uint32_t Cost(const cFrame& Frame, size_t At, uint32_t Value) const noexcept;

    bool compat_;
    // Whether the last EncodeStream filled its table.
    bool lastFilled_ = false;
    // The string table as a tree: per code, its last value, the code of the
    // string without it, its first child and its next sibling (0 for none:
    // no extension has a code below clear + 2).
    std::array<uint8_t, 4096> value_{};
    std::array<uint16_t, 4096> parent_{};
    std::array<uint16_t, 4096> child_{};
    std::array<uint16_t, 4096> sibling_{};
    struct cItem {
        uint16_t Code;
        uint32_t Length;
        uint64_t Cost;
    };
    std::vector<cItem> stack_;
    std::vector<uint8_t> trial_, trialChosen_, best_, bestChosen_;
};

}  // namespace zopra
