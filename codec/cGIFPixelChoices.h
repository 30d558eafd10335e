// Which values each pixel of a frame may take without changing what shows.
//
// Where a frame's pixel has the colour the screen already shows there, it
// may be written either as that colour or as the frame's transparent index;
// where a transparent pixel lies over a colour the frame's colour table
// holds, it may be written as that colour. The searching LZW encoder picks,
// pixel by pixel, whichever value lengthens its matches.
//
// The screen under each frame is the document played as browsers play it
// (cGIFPlayer).
// That is only unambiguous for documents that every browser plays alike
// (89a, every frame inside a non-empty screen, disposal values 0 to 3, no
// pixel beyond its colour table): for any other document no pixel gets a
// choice.
#pragma once

#include <cstdint>
#include <vector>

#include "cGIF.h"
#include "cGIFPlayer.h"

namespace zopra {

class cGIFPixelChoices {
public:
    // Starts before frame 1 of Gif, which must outlive this object and stay
    // unchanged while it is used.
    explicit cGIFPixelChoices(const cGIF& Gif);

    // Screens up to this many pixels are played for choices: the player's
    // canvases of four bytes per pixel stay within a few hundred megabytes.
    static constexpr uint64_t kMaxScreenPixels = uint64_t(1) << 25;

    // Whether pixels of this document get choices at all.
    bool Enabled() const noexcept { return enabled_; }

    // The choices of frame nFrame; frames must be taken in order, 1 to
    // FramesCount(), each once. Primary() and Alternative() then hold the
    // frame's pixels row by row (Width x Height values): Primary() is the
    // pixel as it will be written unless the encoder prefers Alternative(),
    // which equals Primary() where there is no choice. False, with nothing
    // filled, when the document is not Enabled() or the frame has no
    // pixels; the frame is then written as it is.
    // Where a choice is open, Primary() holds the value that makes runs:
    // a stretch of such pixels over several colours transparent, one over
    // a single colour in that colour.
    bool Frame(int16_t nFrame);

    const std::vector<uint8_t>& Primary() const noexcept { return primary_; }
    const std::vector<uint8_t>& Alternative() const noexcept { return alternative_; }
    // The frame's transparency as it is to be written: the lowest index no
    // opaque pixel of the frame uses (a low index keeps the frame's code
    // size small), given even to a frame that had none when some of its
    // pixels repeat what shows below them.
    bool UseTransparentColor() const noexcept { return useTransparent_; }
    uint8_t TransparentColorIndex() const noexcept { return transparentIndex_; }

private:
    // The colour table frame nFrame is written with (its own or the global
    // one) and how many of its entries the file holds.
    int TableOf(int16_t nFrame, const uint8_t*& Palette) const;
    // Sets each choice's first value by the runs it makes (see the .cpp).
    void PreferRuns();

    const cGIF& gif_;
    bool enabled_ = false;
    int32_t width_ = 0, height_ = 0;
    // Plays the document, one frame ahead of the choices.
    cGIFPlayer player_;
    std::vector<uint8_t> primary_, alternative_;
    bool useTransparent_ = false;
    uint8_t transparentIndex_ = 0;
};

}  // namespace zopra
