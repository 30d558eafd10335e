#include "mAVI.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "MemoryNeed.h"
#include "cPal8bpp.h"
#include "cVideoReader.h"
#include "mDither8bpp.h"

namespace zopra {

namespace {

constexpr int64_t kMaxFrames = std::numeric_limits<int16_t>::max();
constexpr int32_t kMaxSide = 65535;  // GIF sizes are 16-bit unsigned
constexpr double kUnknownFrameMs = 100.0;

// The reading of one video into one document.
class cVideoLoad {
public:
    cVideoLoad(cVideoReader& Video, cGIF& Gif, iProgress& Progress, uint64_t MemoryBudget, iVideoPictureTaker* Taker)
        : video_(Video),
          gif_(Gif),
          progress_(Progress),
          budget_(MemoryBudget),
          taker_(Taker),
          width_(Video.Width()),
          height_(Video.Height()),
          framePixels_(uint64_t(Video.Width()) * uint64_t(Video.Height())) {}

    bool Run(cError& why);

private:
    bool Append(cError& why);
    // False, with why, when Frames frames pass the memory budget.
    bool Fits(int64_t Frames, cError& why) const;
    void Repeat(int16_t nFrame);
    bool Take(const cDib& Picture, cError& why);
    double TotalMs() const;
    void Finish();

    cVideoReader& video_;
    cGIF& gif_;
    iProgress& progress_;
    const uint64_t budget_;
    iVideoPictureTaker* taker_;  // null: the halftone reduction
    const int32_t width_;
    const int32_t height_;
    const uint64_t framePixels_;
    cPal8bpp palette_;
    int16_t frames_ = 0;  // frames of the document so far
    // Presentation times of the decoded pictures, for a duration the
    // stream does not state.
    int64_t timed_ = 0;
    double firstMs_ = std::numeric_limits<double>::infinity();
    double lastMs_ = -std::numeric_limits<double>::infinity();
};

bool cVideoLoad::Fits(int64_t Frames, cError& why) const {
    const uint64_t need = VideoMemoryNeed(width_, height_, Frames);
    if (budget_ == 0 || need <= budget_) return true;
    why = {eError::TooLarge, MemoryBudgetRefusal(need, budget_)};
    return false;
}

// Adds a blank frame at the end, when the document can take one more.
bool cVideoLoad::Append(cError& why) {
    if (!Fits(frames_ + 1, why)) return false;
    if (frames_ >= kMaxFrames) {
        why = {eError::TooLargeForGIF,
               "the video has more than " + std::to_string(kMaxFrames) + " frames, more than a GIF can hold"};
        return false;
    }
    if (uint64_t(frames_ + 1) * framePixels_ > gif_.MaxPixels()) {
        why = {eError::TooLargeForGIF, "the video is too large: " + std::to_string(frames_ + 1) + " frames of " +
                                           std::to_string(width_) + " x " + std::to_string(height_) +
                                           " pass the limit of " + std::to_string(gif_.MaxPixels()) + " pixels"};
        return false;
    }
    ++frames_;
    gif_.FrameInsert(frames_, width_, height_);
    if (!gif_.FrameDIBXOR(frames_).hDib()) {
        why = {eError::OutOfMemory, "no memory for frame " + std::to_string(frames_)};
        return false;
    }
    return true;
}

// Makes frame nFrame a copy of the frame before it: the picture stays on
// screen for one more frame time.
void cVideoLoad::Repeat(int16_t nFrame) {
    gif_.FrameDIBXOR(int16_t(nFrame - 1)).CloneTo(gif_.FrameDIBXOR(nFrame));
    std::memcpy(gif_.lpLocalPalette(nFrame), gif_.lpLocalPalette(int16_t(nFrame - 1)), 1024);
    gif_.FrameDisposalMethod(nFrame, 3);
    progress_.Value(nFrame);
    progress_.CheckStop();
}

// The picture becomes the last frame, on the palette made at frame 1.
bool cVideoLoad::Take(const cDib& Picture, cError& why) {
    progress_.Value(frames_);
    progress_.CheckStop();
    if (taker_) {
        taker_->Take(frames_, Picture);
        gif_.FrameDisposalMethod(frames_, 3);
        return true;
    }
    cDib& target = gif_.FrameDIBXOR(frames_);
    ConvertTo8bpp(Picture, target, palette_, frames_ > 1);
    if (!target.hDib()) {
        why = {eError::OutOfMemory, "no memory for frame " + std::to_string(frames_)};
        return false;
    }
    const size_t entries = size_t(std::clamp<int>(palette_.Entries(), 0, 256));
    std::memcpy(gif_.lpLocalPalette(frames_), palette_.lpPalette(), entries * 4);
    gif_.FrameDisposalMethod(frames_, 3);
    return true;
}

// How long the frames play: the stream's duration when it states one,
// else the average distance of the pictures' times over all frames, else
// the frame rate.
double cVideoLoad::TotalMs() const {
    const double stated = video_.StatedDurationMs();
    if (stated > 0) return stated;
    if (timed_ >= 2 && lastMs_ > firstMs_) return (lastMs_ - firstMs_) / double(timed_ - 1) * frames_;
    if (video_.FrameRate() > 0) return 1000.0 / video_.FrameRate() * frames_;
    if (frames_ == 1 && video_.ContainerDurationMs() > 0) return video_.ContainerDurationMs();
    return kUnknownFrameMs * frames_;
}

// The delay of every frame, and the screen and global palette.
void cVideoLoad::Finish() {
    if (frames_ > 0) {
        const uint16_t delay = VideoFrameDelay(TotalMs(), frames_);
        for (int n = 1; n <= frames_; ++n) gif_.FrameDelay(int16_t(n), delay);
    }
    gif_.ScreenWidth(uint16_t(width_));
    gif_.ScreenHeight(uint16_t(height_));
    gif_.ScreenPixelAspectRatio(1.0f);
    const int16_t entries = int16_t(std::clamp<int>(palette_.Entries(), 0, 256));
    gif_.GlobalPaletteExists(true);
    gif_.GlobalPaletteEntries(entries);
    if (entries > 0) std::memcpy(gif_.lpGlobalPalette(), palette_.lpPalette(), size_t(entries) * 4);
    progress_.Value(0);
}

bool cVideoLoad::Run(cError& why) {
    const int64_t stated = video_.StatedFrames();
    if (stated > kMaxFrames) {
        why = {eError::TooLargeForGIF, "the video has " + std::to_string(stated) + " frames, more than a GIF can hold"};
        return false;
    }
    if (uint64_t(stated) * framePixels_ > gif_.MaxPixels()) {
        why = {eError::TooLargeForGIF, "the video is too large: " + std::to_string(stated) + " frames of " +
                                           std::to_string(width_) + " x " + std::to_string(height_) +
                                           " pass the limit of " + std::to_string(gif_.MaxPixels()) + " pixels"};
        return false;
    }
    // Progress runs to the stated count, or to the count the duration and
    // frame rate promise.
    int64_t expected = stated;
    if (expected == 0) {
        const double ms = std::max(video_.StatedDurationMs(), video_.ContainerDurationMs());
        const double promised = ms * video_.FrameRate() / 1000.0;
        expected = promised > 0 ? int64_t(std::llround(std::min(promised, double(kMaxFrames)))) : 0;
    }
    if (!Fits(std::max<int64_t>(expected, 1), why)) return false;
    progress_.Max(int32_t(std::clamp<int64_t>(expected, 1, kMaxFrames)));

    // A constant-rate stream with a stated count and duration has a time
    // slot per frame: a picture that comes later than the next slot follows
    // dropped frames, which repeat the picture before.
    const double statedMs = video_.StatedDurationMs();
    const double slotMs = stated > 0 && statedMs > 0 ? statedMs / double(stated) : 0;
    double originMs = std::numeric_limits<double>::quiet_NaN();

    cDib picture;
    bool ok = true;
    for (;;) {
        double timeMs = 0;
        const cVideoReader::Result r = video_.ReadPicture(picture, timeMs);
        if (r == cVideoReader::Result::End) break;
        if (r == cVideoReader::Result::Failed) {
            why = {video_.Error().Code, ErrorText(video_.Error()) + " (frame " + std::to_string(frames_ + 1) + ")"};
            // The blank frame of the picture that failed stays, as the
            // frames before it do.
            cError ignored;
            Append(ignored);
            ok = false;
            break;
        }
        if (!std::isnan(timeMs)) {
            ++timed_;
            firstMs_ = std::min(firstMs_, timeMs);
            lastMs_ = std::max(lastMs_, timeMs);
            if (slotMs > 0) {
                // Timed from the first picture: streams without presentation
                // times (AVI) give pictures that decoders hold back for
                // reordering a time shifted by that delay.
                if (std::isnan(originMs)) originMs = timeMs;
                const double slot = std::nearbyint((timeMs - originMs) / slotMs);
                while (ok && frames_ >= 1 && double(frames_) < slot && frames_ < stated) {
                    ok = Append(why);
                    if (ok) Repeat(frames_);
                }
                if (!ok) break;
            }
        }
        if (!Append(why) || !Take(picture, why)) {
            ok = false;
            break;
        }
    }

    if (ok && frames_ == 0) {
        why = {eError::VideoUnreadable, "the video has no picture that could be decoded"};
        ok = false;
    }
    if (ok && frames_ < stated) {
        if (video_.PacketsRead() >= stated) {
            // The last frames were dropped ones: the last picture stays.
            while (ok && frames_ < stated) {
                ok = Append(why);
                if (ok) Repeat(frames_);
            }
        } else {
            why = {eError::VideoUnreadable,
                   "the video ends after " + std::to_string(frames_) + " of its " + std::to_string(stated) + " frames"};
            ok = false;
        }
    }
    Finish();
    return ok;
}

}  // namespace

uint16_t VideoFrameDelay(double TotalMs, int64_t Frames) noexcept {
    if (Frames <= 0 || !(TotalMs > 0)) return 2;
    const int32_t frameMs = RoundHalfEven(TotalMs / double(Frames));
    const int32_t delay = RoundHalfEven(double(frameMs) / 10.0);
    return uint16_t(std::clamp<int32_t>(delay, 2, std::numeric_limits<uint16_t>::max()));
}

uint64_t VideoMemoryNeed(int32_t Width, int32_t Height, int64_t Frames) noexcept {
    const uint64_t w = uint64_t(std::max(Width, 0)), h = uint64_t(std::max(Height, 0));
    const uint64_t pixels = w * h;
    // The picture decoded and scaled into 32 bits, in FFmpeg's frame and
    // ours, beside the decoder's own pictures.
    const uint64_t decoding = 16 * pixels + (uint64_t(16) << 20);
    // 8-bit pixels and the 1-bit mask, rows padded to 32 bits.
    const uint64_t bitmaps = h * ((w + 3) / 4 * 4 + (w + 31) / 32 * 4);
    const uint64_t stream = pixels * 3 / 2;
    return decoding + kFixedBytes + uint64_t(std::max<int64_t>(Frames, 0)) * (bitmaps + kFrameRecordBytes + stream);
}

namespace {

cStatus Load(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, uint64_t MemoryBudget,
             iVideoPictureTaker* Taker) {
    try {
        cVideoReader video;
        if (cStatus opened = video.Open(FileName); !opened) return opened;
        if (video.Width() > kMaxSide || video.Height() > kMaxSide)
            return cStatus(eError::TooLargeForGIF, "the video's frames (" + std::to_string(video.Width()) + " x " +
                                                       std::to_string(video.Height()) +
                                                       ") are larger than a GIF can hold");
        cVideoLoad load(video, Gif, Progress, MemoryBudget, Taker);
        cError why;
        if (!load.Run(why)) return why;
        return {};
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::InternalError);
    }
}

}  // namespace

cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, uint64_t MemoryBudget) {
    return Load(FileName, Gif, Progress, MemoryBudget, nullptr);
}

cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, iVideoPictureTaker& Taker,
                      uint64_t MemoryBudget) {
    return Load(FileName, Gif, Progress, MemoryBudget, &Taker);
}

}  // namespace zopra
