// What reading a GIF file will take, found before reading it: a walk over
// the file's blocks that decodes nothing and allocates nothing. It takes the
// same blocks as cGIF::LoadFromStream, so its counts are those of the read.
#pragma once

#include <cstdint>
#include <span>

#include "cError.h"

namespace zopra {

struct cGIFMeasure {
    // False when the bytes have no GIF87a/GIF89a header (nothing else is set).
    bool IsGIF = false;
    // The logical screen, in pixels (its sizes read unsigned).
    uint64_t ScreenPixels = 0;
    // The images the reader takes (at most 32767).
    int32_t Frames = 0;
    // Pixels of the frames that get bitmaps (within the MaxPixels limit).
    uint64_t FramePixels = 0;
    // The memory of those frames' bitmaps: the 8-bit pixels and the 1-bit
    // mask, rows padded to 32 bits.
    uint64_t BitmapBytes = 0;
    // The memory of the largest of those bitmap pairs.
    uint64_t LargestBitmapBytes = 0;
    // Pixels of the screen area the frames with bitmaps cover (the
    // bounding box of their rectangles, clipped to the screen).
    uint64_t CoveredPixels = 0;
    // Bytes of the largest image's compressed data.
    uint64_t LargestImageData = 0;
    // Frame 1's rectangle (positions read unsigned), when it gets a bitmap.
    bool HasFirst = false;
    int64_t FirstLeft = 0, FirstTop = 0, FirstWidth = 0, FirstHeight = 0;
    // The bounding box of the other frames with bitmaps, not clipped to the
    // screen (right and bottom exclusive); HasOthers is false when none.
    bool HasOthers = false;
    int64_t OthersLeft = 0, OthersTop = 0, OthersRight = 0, OthersBottom = 0;
    // Disposal values above 3 the frames hold: bit 0 for 4, bit 1 for 5 to 7.
    unsigned OddDisposals = 0;
    // What lies past the limits of a read: images past the most frames it
    // takes (kBeyondFrames), frames past its MaxPixels (kBeyondPixels).
    static constexpr unsigned kBeyondFrames = 1, kBeyondPixels = 2;
    unsigned Beyond = 0;
    // Every image the file declares, and the memory their bitmaps would
    // take, limits or not: what decoding all of it would need.
    uint64_t DeclaredFrames = 0;
    uint64_t DeclaredBitmapBytes = 0;
};

// Measures Stream as a read with cGIF::MaxPixels() equal to MaxPixels would
// take it.
cGIFMeasure MeasureGIF(std::span<const uint8_t> Stream, uint64_t MaxPixels);

// BeyondLimits ("too large for Zopra: ...", with the limit) for a file that
// passes the limits of a read with MaxPixels, as Measure found; no error
// otherwise.
cError BeyondLimits(const cGIFMeasure& Measure, uint64_t MaxPixels);

}  // namespace zopra
