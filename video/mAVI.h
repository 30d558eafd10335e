// Reading the frames of a video file into a GIF document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// Appends every picture of the video file's first video stream to Gif (an
// empty document) as a full-screen 8-bit frame on the 216-colour halftone
// palette made at frame 1: disposal 3, one delay for all frames from the
// video's duration over its frame count, the palette as the global palette
// (frames keep copies of it without local tables), a 1:1 aspect ratio.
// Progress runs from 1 to the frame count and ends at 0.
//
// The frame count is the stream's stated count; a frame the stream drops
// (an empty packet, or a gap in the timestamps of a constant-rate stream)
// repeats the frame before it. A stream that states no count gets the count
// of its decoded pictures.
//
// Fails when the file does not open as a decodable video (NotVideo; the
// document is then untouched), or when a picture cannot be decoded or the
// video ends before its stated count (VideoUnreadable; the frames read so
// far stay, the caller discards the document). Also fails
// (TooLargeForGIF) when the video will not fit a GIF document: more than
// 32767 frames, a frame side above 65535, or more pixels in all than
// Gif.MaxPixels().
//
// With a MemoryBudget (bytes; 0 for none), a video whose document and its
// writing (VideoMemoryNeed) need more fails with TooLarge, "too large for
// the memory budget: it needs about N MB, the budget is M MB": before any
// picture is decoded for the frames the stream states or its duration and
// rate promise, and before each frame for a stream that gives more.
cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                      uint64_t MemoryBudget = 0);

// The memory reading Frames frames of Width x Height into a document and
// writing it as a GIF take: the decoder's pictures, and per frame the
// bitmaps, the frame record and the encoded stream (plain LZW writes at
// most about 1.4 bytes a pixel, even of noise, into a buffer that grows).
uint64_t VideoMemoryNeed(int32_t Width, int32_t Height, int64_t Frames) noexcept;

// Takes the true-colour pictures of a read instead of the halftone
// reduction (see LoadAVIFrames with a taker).
class iVideoPictureTaker {
public:
    virtual ~iVideoPictureTaker() = default;
    // Picture (32 bits a pixel: blue, green, red, alpha) is what frame
    // Frame shows. The frames after it that are not handed over repeat it.
    virtual void Take(int16_t Frame, const cDib& Picture) = 0;
};

// LoadAVIFrames, but each picture goes to Taker: the document gets its
// frames, delays and screen as above with every pixel 0 and no palette
// entries, for the taker to fill in. The budget counts the document as the
// halftone reduction makes it; the taker keeps its own pictures.
cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, iVideoPictureTaker& Taker,
                      uint64_t MemoryBudget = 0);

// The delay in hundredths of a second of each of Frames frames that play
// for TotalMs milliseconds: the time per frame rounded to whole
// milliseconds, then to hundredths (halves to even both times). Browsers
// show delays of 0 and 1 as 10, so those become 2; at most 32767.
uint16_t VideoFrameDelay(double TotalMs, int64_t Frames) noexcept;

}  // namespace zopra
