// Converting a video into a GIF document on either palette, and saving it:
// what the converter window (for one file and for a batch) and zopra-cli
// video2gif share.
//
// The halftone palette is the converter's own: every frame on the
// 216-colour cube, pixel by pixel (LoadAVIFrames), saved as it is. The
// adaptive palette aims at the best picture for the bytes:
// - one palette for the whole video, made from all of its pixels
//   (cPaletteBuilder): 255 entries, so that the saved animation keeps an
//   index free for transparency, or 256 for a single frame; pictures of
//   fewer colours keep them exactly;
// - the frames error-diffused onto it with a dither that stays still where
//   the picture is still (cTemporalDither);
// - saved as an animation whose frames hold only what changes, pixels that
//   repeat what is shown being transparent (RebuildFromCanvases), encoded
//   with the quick pass of maximum compression's searching encoder
//   (cMaxLZWOptions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

enum class eVideoPalette : uint8_t { Halftone = 0, Adaptive = 1 };

// "halftone" and "adaptive", and back (nothing for other names).
const char* VideoPaletteName(eVideoPalette Palette) noexcept;
std::optional<eVideoPalette> VideoPaletteFromName(std::string_view Name) noexcept;

struct cVideoLoadOptions {
    eVideoPalette Palette = eVideoPalette::Halftone;
    // Adaptive: the true-colour pictures are kept in memory between making
    // the palette and dithering while they take at most this many bytes;
    // a longer video is read a second time instead.
    uint64_t PictureMemory = uint64_t(1) << 30;
    // Adaptive: threads that dither (0: as many as the machine has, at
    // most 4). The frames come out the same with any number.
    int32_t Threads = 0;
    // The memory budget the document must fit (see LoadAVIFrames); 0: none.
    uint64_t MemoryBudget = 0;
    // The frames read into the document, and the count of frames found
    // (see cVideoReadOptions).
    int32_t First = 1;
    int32_t Last = 0;
    int32_t* FramesInVideo = nullptr;
    // Every frame of the range is kept (see cVideoReadOptions): for a delay
    // of the user's that replaces the video's timing.
    bool EveryFrame = false;
};

// Reads a video into Gif (an empty document) as LoadAVIFrames does, on the
// palette the options choose. Adaptive: the global palette is the video's
// own, each frame keeps a copy of it without a local table; Progress runs
// over the reading and then over the dithering (or a second reading), and
// ends at 0. Fails as LoadAVIFrames does.
cStatus LoadVideo(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                  const cVideoLoadOptions& Options);

// Writes frames First to Last of Gif to FileName with Delay as cGIF::Save
// does (0 keeps each frame's delay), replacing the file in one step.
// Halftone: cGIF::Save itself. Adaptive: the frames are first rebuilt to
// hold only what changes (pixels that repeat what is shown transparent),
// then encoded by the searching encoder. Fails when the file cannot be
// written; on success Note (when given) gets what the user should know (see
// WriteFileAtomic).
cStatus SaveVideoGIF(const cGIF& Gif, const std::filesystem::path& FileName, int16_t First, int16_t Last,
                     uint16_t Delay, eVideoPalette Palette, cWriteNote* Note = nullptr);

}  // namespace zopra
