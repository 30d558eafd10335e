// cTemporalDither: error diffusion of a sequence of pictures (the frames of
// a video) onto one palette, keeping the dither pattern still where the
// picture is still.
//
// Each picture is dithered with Floyd-Steinberg weights in serpentine order
// (rows alternately left to right and right to left), passing on Strength
// of each pixel's error; the nearest entry is chosen by the perceptual
// distance of cColorMatcher. Plain error diffusion makes a small change
// anywhere ripple through the rest of the picture, so that still areas
// shimmer from frame to frame and every frame differs everywhere. Here a
// pixel whose colour has stayed within StillLevels of the colour it had
// when its entry was chosen is still: it asks for its colour plus the error
// that reached it then (not the error reaching it now), keeps its entry
// unless that lies more than KeepSlack farther from this colour than the
// nearest entry, and passes on the error of this colour. A still area thus
// keeps its pattern and passes on the errors it passed before, whatever
// changes around it; the pixels that change take the errors reaching them
// as usual. A pixel of exactly the colour it had in the picture before
// comes out as it did then without any work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cColorMatcher.h"
#include "mFixedPalettes.h"

namespace zopra {

struct cTemporalDitherOptions {
    // The share of each pixel's error passed on to its neighbours, 0 to 1:
    // less gives smoother, smaller files with more visible bands.
    float Strength = 0.75f;
    // Off: every picture is dithered on its own.
    bool Temporal = true;
    // How far (in levels of each channel) a pixel may drift from the colour
    // its entry was chosen for and still count as still.
    int32_t StillLevels = 6;
    // How much farther (in perceptual squared distance) than the nearest
    // entry a still pixel's entry may lie and still be kept.
    float KeepSlack = 40.0f;
};

class cTemporalDither {
public:
    // The first Entries (1 to 256) entries of Table; pictures of Width x
    // Height (at least 1 each).
    cTemporalDither(const palettes::Table& Table, int32_t Entries, int32_t Width, int32_t Height,
                    cTemporalDitherOptions Options = {});

    // One picture: Height rows of Width pixels of 4 bytes (blue, green,
    // red, unused) that start SourceStride bytes apart, and where its
    // Height rows of Width entry indices go, IndexStride bytes apart.
    struct cPicture {
        const uint8_t* Pixels = nullptr;
        size_t SourceStride = 0;
        uint8_t* Indices = nullptr;
        size_t IndexStride = 0;
    };

    // Dithers the next picture of the sequence.
    void Next(const cPicture& Picture) { Run(std::span<const cPicture>(&Picture, 1), 1); }
    // Dithers the next pictures of the sequence in order, on up to Threads
    // threads: a picture's row is dithered as soon as the picture before
    // has dithered that row (the only part of it the row depends on), so
    // the indices are those of dithering the pictures one by one.
    void Run(std::span<const cPicture> Pictures, int32_t Threads);
    // Forgets the pictures before: the next one is dithered on its own.
    void Reset() noexcept { hasPrevious_ = false; }

private:
    // One worker's own state: its matcher (which fills its cache as it
    // goes) and its rows of errors.
    struct cWorker;
    void DitherRow(const cPicture& Picture, int32_t y, bool Temporal, cWorker& Worker);

    palettes::Table table_;
    int32_t entries_;
    int32_t width_, height_;
    cTemporalDitherOptions options_;
    int32_t strength_;  // Strength in 1/256
    bool hasPrevious_ = false;
    // Per pixel of the last picture: its entry, the colour (red << 16 |
    // green << 8 | blue) it had when that entry was chosen, its colour in
    // the last picture, the error (blue, green, red, in levels) that reached
    // it when its entry was chosen, and the error it passed on (the colour
    // it asked for less its entry's, before Strength).
    std::vector<uint8_t> shown_;
    std::vector<uint32_t> anchor_;
    std::vector<uint32_t> last_;
    std::vector<int16_t> bias_;
    std::vector<int16_t> error_;
};

}  // namespace zopra
