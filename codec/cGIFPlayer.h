// Plays a document the way web browsers show it. It is the one player of
// the program: the viewer and the converter's preview (through
// cGIFAnimator), the check that an optimized file plays like its original,
// the animation rebuilt from its played pictures and the pixel choices of
// maximum compression all play documents through it.
//
// - Frames are clipped to the canvas; disposal 2 clears the frame's
//   rectangle, 3 restores the picture as it was before the frame.
// - Pixels no frame has covered, or that a disposal cleared, hold a value no
//   palette colour can take (kBackground), so a transparent pixel never
//   equals an opaque one, whatever its colour. (This is the same as playing
//   twice on two different background colours.) A viewer paints its own
//   background there.
// - Disposal values 4 to 7 are read as the caller chooses: viewers differ
//   on them (browsers take 4 as "restore previous" and 5 to 7 as "keep").
// - The canvas is sized as the caller chooses: browsers differ when frame 1
//   goes past the logical screen or the file is GIF87a.
// - Frame positions count as the unsigned values the file holds, as
//   browsers read them: a frame at 65535 lies far off the screen.
// - A frame shows for its delay in hundredths of a second, but delays of 0
//   and 1 show for 100 ms, as browsers show them (ShownTime).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cGIF.h"
#include "cGIFFrameStream.h"

namespace zopra {

// A rectangle of the screen, right and bottom exclusive.
struct cScreenBox {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const noexcept { return Right - Left; }
    int32_t Height() const noexcept { return Bottom - Top; }
    bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
};

// How disposal values 4 to 7, which the format leaves undefined, are played.
enum class eOddDisposal : uint8_t {
    Keep,          // all four as "keep"
    Restore,       // all four as "restore previous"
    FourRestores,  // 4 as "restore previous", 5 to 7 as "keep" (browsers)
};

// How the canvas is sized and where frame 1 lies on it.
enum class eCanvasReading : uint8_t {
    Screen,      // the logical screen
    Grown,       // the screen grown to contain frame 1 (Chromium)
    FirstFrame,  // frame 1's own size, frame 1 at 0,0, when frame 1 is wider
                 // or taller than the screen or the file is GIF87a; the
                 // screen otherwise (Firefox)
};

// The canvas a document plays on under one reading.
struct cCanvas {
    int32_t Width = 0, Height = 0;
    bool FirstAtOrigin = false;  // frame 1 is drawn at 0,0
    bool operator==(const cCanvas&) const = default;
    static cCanvas Of(const cGIF& Gif, eCanvasReading Reading);
};

class cGIFPlayer {
public:
    // What a pixel holds where no frame shows: no colour (0x00RRGGBB in the
    // layout blue, green, red) has its top byte set.
    static constexpr uint32_t kBackground = 0xFF000000u;

    cGIFPlayer() = default;
    // Plays Gif over the part Box of its canvas (the whole canvas when Box is
    // absent). Pixels outside Box are not kept. The document must outlive
    // the player and stay unchanged while it plays.
    cGIFPlayer(const cGIF& Gif, eOddDisposal Odd, std::optional<cScreenBox> Box = std::nullopt,
               eCanvasReading Reading = eCanvasReading::Screen) {
        Start(Gif, Odd, Box, Reading);
    }
    // The same for a player made before: starts over with another document,
    // keeping the memory of its pictures.
    void Start(const cGIF& Gif, eOddDisposal Odd, std::optional<cScreenBox> Box = std::nullopt,
               eCanvasReading Reading = eCanvasReading::Screen);
    // Plays a file as Stream reads it, frame by frame: only the frame drawn
    // and the one before it hold pixels. Stream must have been opened.
    void Start(cGIFFrameStream& Stream, eOddDisposal Odd, std::optional<cScreenBox> Box = std::nullopt,
               eCanvasReading Reading = eCanvasReading::Screen);
    // Gives back the memory of the pictures.
    void Release();

    // Draws the next frame onto the canvas (after applying the previous
    // frame's disposal). False after the last frame.
    bool StepFrame();
    // StepFrame in two halves, for callers that look at the canvas as the
    // next frame finds it: DisposeLast applies the disposal of the frame
    // drawn last (false, with nothing done, when no frame is left to draw),
    // DrawNext then draws the next frame.
    bool DisposeLast();
    void DrawNext();
    // The frame StepFrame or DrawNext draws next (1 to FramesCount).
    int NextFrame() const noexcept { return next_; }
    // The canvas as the last frame drawn left it; row by row, Box().Width()
    // pixels each.
    const std::vector<uint32_t>& Canvas() const noexcept { return pixels_; }

    // Moves to the next distinct picture of the animation: consecutive frames
    // that leave the canvas unchanged show one picture, for the sum of their
    // times. False when the animation has no picture left.
    bool Next();
    // The current picture of Next and how long it shows, in hundredths of a
    // second (a delay below 2 counts as 10, as browsers show it).
    const std::vector<uint32_t>& Picture() const noexcept { return shown_; }
    uint64_t Duration() const noexcept { return duration_; }

    const cScreenBox& Box() const noexcept { return box_; }

    // How long a frame with this delay shows, in hundredths of a second:
    // the delay (read unsigned), but 10 for delays of 0 and 1.
    static uint64_t ShownTime(uint16_t Delay) noexcept;
    // The frame's rectangle on the screen, before any clipping.
    static cScreenBox FrameBox(const cGIF& Gif, int16_t nFrame);
    // The same on a canvas (frame 1 moved to 0,0 where the canvas says so).
    static cScreenBox FrameBox(const cGIF& Gif, int16_t nFrame, const cCanvas& Canvas);

private:
    bool Restores(int16_t nFrame) const;
    cScreenBox ClipToBox(const cScreenBox& r) const noexcept;
    void Touch(const cScreenBox& r) noexcept;
    void Dispose(int16_t nFrame);
    void Draw(int16_t nFrame);
    bool CanvasDiffersFromShown() const noexcept;
    void SyncShown();

    const cGIF* gif_ = nullptr;
    cGIFFrameStream* stream_ = nullptr;
    eOddDisposal odd_ = eOddDisposal::Keep;
    cCanvas canvas_{};
    cScreenBox box_;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> shown_;
    // The part of the canvas under the last frame, kept when its disposal
    // restores the previous picture.
    std::vector<uint32_t> saved_;
    cScreenBox savedBox_;
    // Where the canvas may differ from shown_ (box coordinates).
    cScreenBox dirty_;
    // The next frame to draw; one past the last frame when all are drawn.
    int next_ = 1;
    // Whether the disposal of frame next_ - 1 has been applied.
    bool disposed_ = false;
    bool started_ = false;
    bool done_ = false;
    uint64_t duration_ = 0;
};

// The outcome of playing two documents side by side.
struct cPlaybackComparison {
    enum class eResult { Same, Different, TooLarge };
    eResult Result = eResult::Same;
    std::string Detail;  // what differs first, for Different and TooLarge
};

// Plays two documents picture by picture and compares the pictures, how
// long each shows, and (when there is more than one picture) whether and how
// often the animation loops; their colour profiles must be the same too.
// They must play the same under every canvas reading that gives either of
// them another canvas than the screen, and, when disposal values 4 to 7
// occur, under every reading of those values.
class cPlaybackComparer {
public:
    // MaxPixels caps the memory the pictures may take: a screen area to
    // compare larger than that gives TooLarge.
    explicit cPlaybackComparer(uint64_t MaxPixels = uint64_t(1) << 26) : maxPixels_(MaxPixels) {}
    // One comparer compares any number of pairs, one after another, reusing
    // its memory.
    cPlaybackComparison Compare(const cGIF& Original, const cGIF& Result);

private:
    uint64_t maxPixels_;
    cGIFPlayer a_, b_;
};

// A comparison with a comparer of its own.
cPlaybackComparison ComparePlayback(const cGIF& Original, const cGIF& Result,
                                    uint64_t MaxPixels = uint64_t(1) << 26);

// The same comparison of two files in memory, read frame by frame as they
// play: however long the animations, no more than two frames of each hold
// their pixels at a time, beside the pictures being compared. A result
// that cannot be read, or reads as damaged, is Different.
// With Progress, its Value counts the pictures compared, and a stop asked
// for through it ends the comparison by cStopped.
cPlaybackComparison ComparePlaybackOfFiles(std::span<const uint8_t> Original, std::span<const uint8_t> Result,
                                           uint64_t MaxPixels = uint64_t(1) << 26, iProgress* Progress = nullptr);

}  // namespace zopra
