// Rebuilding an animation from the pictures it shows: the document is
// played as browsers play it, and a new document is made whose frames each
// hold only what changes from one picture to the next, over one merged
// palette. It tends to beat the in-place passes on video-like files, where
// frames use few of many palette entries and a local table or a badly
// placed transparent index costs bits in every code.
#pragma once

#include <cstdint>
#include <span>

#include "GIFMeasure.h"
#include "cError.h"
#include "cGIF.h"

namespace zopra {

// Whether Gif plays the same in every browser, so that its pictures alone
// say what a rebuilt document must show: a GIF89a document read without
// damage, with a screen, every frame inside it and holding pixels, and
// disposal values 0 to 3 only.
bool CanRebuildFromCanvases(const cGIF& Gif);

// Makes Rebuilt a document that plays exactly as Original:
// - each frame covers the bounding box of the pixels that differ between
//   the picture it is drawn over and the one it must show; the pixels
//   inside that box that stay as they are get the frame's transparent
//   index; a frame that changes nothing is joined to the one before when
//   their delays allow (see CanJoinDelays), else it becomes one
//   transparent pixel;
// - where a frame must make opaque pixels transparent again, the frame
//   before it is enlarged over them (the added pixels transparent) and
//   disposed of with disposal 2, and the frame redraws what must stay;
// - equal colours are merged into one global table, ordered by how many
//   frames use them (most first), so that frames using few colours use low
//   indices and code with short codes; frames whose colours the global
//   table cannot hold get a local table;
// - a frame's transparent index is the lowest index none of its drawn
//   pixels uses.
// Screen, background index, aspect byte, loop extension and colour profile
// are kept as read. Frames are interlaced only where the original frame was
// and DisableInterlacing is false.
// Fails (and Rebuilt is left empty) with OptimizationFailed when Original
// does not pass CanRebuildFromCanvases, its screen is too large to play in
// memory, a frame would need more than 256 colours with its transparent
// index, or the rebuilt frames would hold more pixels than the original's
// and one screen; with OutOfMemory when memory ran out.
// With Progress, its Value counts the frames played, and a stop asked for
// through it ends the rebuild by cStopped.
cStatus RebuildFromCanvases(const cGIF& Original, cGIF& Rebuilt, bool DisableInterlacing = true,
                         iProgress* Progress = nullptr);

// The same, playing the GIF file File as it is read, frame by frame: only
// two of its frames hold pixels at a time, beside the pictures played and
// the rebuilt document. The rebuilt frames get no transparency masks (their
// AND bitmaps are empty): the document is made to be written, not drawn
// frame by frame. Frames is the file's number of frames, which Progress
// counts to. Fails as RebuildFromCanvases does, also for a file that is no
// GIF.
cStatus RebuildFromFile(std::span<const uint8_t> File, int32_t Frames, cGIF& Rebuilt,
                        bool DisableInterlacing = true, iProgress* Progress = nullptr);

// Whether a file whose blocks measure as Measure may pass
// CanRebuildFromCanvases, as far as they tell without its pixels: a GIF89a
// screen of at most kRebuildMaxScreenPixels pixels that holds every frame,
// and disposal values 0 to 3. (True for every file that does; a damaged
// one may still fail.)
bool MayRebuildFromFile(std::span<const uint8_t> File, const cGIFMeasure& Measure);

// Screen areas larger than this are not rebuilt (the pictures played take
// four 32-bit values a pixel).
inline constexpr uint64_t kRebuildMaxScreenPixels = uint64_t(1) << 24;

}  // namespace zopra
