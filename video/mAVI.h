// Reading the frames of a video file into a GIF document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

// Which frames of a video a read keeps, and what it found.
struct cVideoReadOptions {
    // Frames First to Last of the video (numbered from 1 in the order they
    // show; Last 0: to the end) become frames 1, 2, ... of the document.
    // The pictures before First are decoded only for their times; the
    // read stops at the picture after Last, whose time ends frame Last.
    int32_t First = 1;
    int32_t Last = 0;
    // The memory budget in bytes (0: none), see LoadAVIFrames.
    uint64_t MemoryBudget = 0;
    // Set, when given, to the number of frames the video holds once the
    // read has gone to its end; 0 when it stopped after Last or failed.
    int32_t* FramesInVideo = nullptr;
    // Every frame of the range becomes a frame of the document, also those
    // too close to the one before to be shown (for a delay chosen by the
    // user, which replaces the video's own).
    bool EveryFrame = false;
    // When given, frames longer than a delay can say (65535 hundredths) are
    // left at 65535 and this gets how long each frame of the document lasts
    // in hundredths, for the caller to repeat them (RepeatLongFrames) once
    // it is done with the frames; else the read repeats them itself.
    std::vector<int64_t>* Durations = nullptr;
};

class iVideoPictureTaker;

// Appends the pictures of the video file's first video stream to Gif (an
// empty document), one full-screen 8-bit frame each on the 216-colour
// halftone palette made at the first picture: disposal 3, the palette as
// the global palette (frames keep copies of it without local tables), a
// 1:1 aspect ratio. Progress runs over the video's frames up to the last
// one asked for (its Max the count the container states, an estimate) and
// ends at 0.
//
// Every frame starts at the hundredth of a second nearest the time the
// video shows its picture, and the frames together last as long as the
// video (VideoFrameTiming): frames of a video with gaps in its timestamps
// (dropped frames, a variable frame rate) last until the next picture, the
// last frame lasts until the end of the stream, and pictures that come
// less than 2 hundredths after the one shown before them (videos of more
// than 50 frames a second) are left out unless Options.EveryFrame; they are
// not converted. A frame longer than 65535 hundredths is followed by
// copies of itself that show it for the rest of its time
// (RepeatLongFrames).
//
// Fails when the file does not open as a decodable video (NotVideo; the
// document is then untouched), or when a picture cannot be decoded or the
// file ends inside a picture's data (VideoUnreadable; the frames read so
// far stay, the caller discards the document). A video whose container
// states more frames than it holds is read to its last picture: the
// stated count is only an estimate. Also fails (TooLargeForGIF) when the
// frames kept will not fit a GIF document: more than 32767 frames, a frame
// side above 65535, or more pixels in all than Gif.MaxPixels().
//
// With a MemoryBudget (bytes; 0 for none), a read whose document and its
// writing (VideoMemoryNeed) would need more fails with TooLarge, "too
// large for the memory budget: it needs about N MB, the budget is M MB",
// before the frame that would pass it is made (when one frame passes it:
// before any picture is decoded). A read refused for its size leaves the
// document empty.
cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                      const cVideoReadOptions& Options, iVideoPictureTaker* Taker = nullptr);
// The whole video.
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
    // Frame shows. The last frame taken may be left out when the read ends
    // (it would start less than 2 hundredths before the end): a Frame
    // above the document's count is to be ignored.
    virtual void Take(int16_t Frame, const cDib& Picture) = 0;
};

// With a Taker, LoadAVIFrames hands each picture kept to it instead: the
// document gets its frames, delays and screen as above with every pixel 0
// and no palette entries, for the taker to fill in. The budget counts the
// document as the halftone reduction makes it; the taker keeps its own
// pictures.

// The delay in hundredths of a second of each of Frames frames that play
// for TotalMs milliseconds: the time per frame rounded to whole
// milliseconds, then to hundredths (halves to even both times). Browsers
// show delays of 0 and 1 as 10, so those become 2; at most 65535. The
// average delay of a video, as the converter offers it.
uint16_t VideoFrameDelay(double TotalMs, int64_t Frames) noexcept;

// How a GIF shows frames that start at StartsMs (milliseconds from the
// first frame's start, in order), the last of which ends at EndMs. Each
// frame starts at the hundredth nearest its time (halves to even), so that
// rounding never adds up over the frames, and ends where the next one
// shown starts. A GIF cannot show frames less than 2 hundredths apart
// (browsers show delays of 0 and 1 as 10): a frame that would start less
// than 2 hundredths after the frame shown before it, or before the end, is
// left out and the frame before shows on. So each frame kept is the first
// whose time reaches the next start allowed, and the frames kept last
// exactly as long as the video (at least 2 hundredths). The first frame is
// always kept. With EveryFrame none is left out: such a frame starts 2
// hundredths after the one before, pushing the next starts on until the
// times allow again.
struct cVideoFrameTiming {
    std::vector<bool> Kept;           // for each frame given
    std::vector<int64_t> Hundredths;  // for each frame kept: how long it shows
};
cVideoFrameTiming VideoFrameTiming(const std::vector<double>& StartsMs, double EndMs, bool EveryFrame = false);

// Frames of Gif that last longer than a delay can say (Hundredths, one for
// each frame, above 65535) are each followed by copies of themselves, the
// delays of the frame and its copies adding up to its time; the others
// get their delay. A copy of the whole frame shows the same under every
// disposal and transparency the frames are given later; optimizing it
// leaves a frame of a pixel. Fails (TooLargeForGIF) when the copies would
// pass the frames or pixels a GIF document holds, leaving Gif alone.
cStatus RepeatLongFrames(cGIF& Gif, const std::vector<int64_t>& Hundredths);

}  // namespace zopra
