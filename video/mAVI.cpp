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
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMaxDelay = std::numeric_limits<uint16_t>::max();
// The least delay browsers show as written.
constexpr int64_t kMinDelay = 2;

// Milliseconds as the nearest hundredth (halves to even); 0 when unknown.
int64_t Hundredths(double Ms) noexcept {
    if (!std::isfinite(Ms)) return 0;
    return int64_t(std::nearbyint(std::clamp(Ms / 10.0, -9e15, 9e15)));
}

// The reading of one video into one document.
class cVideoLoad {
public:
    cVideoLoad(cVideoReader& Video, cGIF& Gif, iProgress& Progress, const cVideoReadOptions& Options,
               iVideoPictureTaker* Taker)
        : video_(Video),
          gif_(Gif),
          progress_(Progress),
          budget_(Options.MemoryBudget),
          first_(std::max(Options.First, 1)),
          last_(Options.Last > 0 ? std::max(Options.Last, std::max(Options.First, 1)) : 0),
          everyFrame_(Options.EveryFrame),
          durations_(Options.Durations),
          taker_(Taker),
          width_(Video.Width()),
          height_(Video.Height()),
          framePixels_(uint64_t(Video.Width()) * uint64_t(Video.Height())) {}

    bool Run(cError& why);
    // The frames of the video, when the read went to its end; else 0.
    int32_t FramesInVideo() const noexcept { return ended_ ? int32_t(std::min<int64_t>(read_, INT32_MAX)) : 0; }

private:
    // False, with why, when one more frame will not fit.
    bool CanKeepOneMore(cError& why) const;
    bool Fits(int64_t Frames, cError& why) const;
    bool Keep(const cDib& Picture, cError& why);
    // Whether the picture just read, of the frames asked for, is shown.
    bool Shown(double TimeMs);
    std::vector<double> Times() const;
    double EndMs(const std::vector<double>& Times) const;
    void Finish();

    cVideoReader& video_;
    cGIF& gif_;
    iProgress& progress_;
    const uint64_t budget_;
    const int32_t first_;
    const int32_t last_;  // 0: to the end
    const bool everyFrame_;
    std::vector<int64_t>* durations_;  // null: long frames repeated here
    iVideoPictureTaker* taker_;  // null: the halftone reduction
    const int32_t width_;
    const int32_t height_;
    const uint64_t framePixels_;
    cPal8bpp palette_;
    int16_t kept_ = 0;   // frames of the document so far
    int64_t read_ = 0;   // pictures of the video read so far
    bool ended_ = false;  // the stream's last picture was read
    // Presentation time of every picture read (NaN where the stream gives
    // none), and the stated duration of the last one.
    std::vector<double> times_;
    double lastDurationMs_ = kNaN;
    // The picture (index in times_) of each frame kept.
    std::vector<size_t> pictureOf_;
    // Pictures too close to the one shown before them are left out as they
    // come while the times read so far are known and rising, and so are
    // the times they will be given (see Times); the others are kept, and
    // timed when the read ends.
    bool rising_ = true;
    double originMs_ = 0;     // the first picture asked for, from the first read
    int64_t shownStart_ = 0;  // the start of the last frame kept
    cStatus repeated_;        // the repeats of long frames
};

bool cVideoLoad::Shown(double TimeMs) {
    // Reckoned as Times and Finish do, so that both agree to the last bit.
    const double fromFirst = TimeMs - times_.front();
    if (kept_ == 0) {
        originMs_ = fromFirst;
        shownStart_ = 0;
        return true;
    }
    if (everyFrame_ || !rising_) return true;
    const int64_t start = Hundredths(fromFirst - originMs_);
    if (start < shownStart_ + kMinDelay) return false;
    shownStart_ = start;
    return true;
}

bool cVideoLoad::Fits(int64_t Frames, cError& why) const {
    const uint64_t need = VideoMemoryNeed(width_, height_, Frames);
    if (budget_ == 0 || need <= budget_) return true;
    why = {eError::TooLarge, MemoryBudgetRefusal(need, budget_)};
    return false;
}

bool cVideoLoad::CanKeepOneMore(cError& why) const {
    const int64_t frames = int64_t(kept_) + 1;
    if (!Fits(frames, why)) return false;
    if (frames > kMaxFrames) {
        why = {eError::TooLargeForGIF,
               "the video has more than " + std::to_string(kMaxFrames) + " frames, more than a GIF can hold"};
        return false;
    }
    if (uint64_t(frames) * framePixels_ > gif_.MaxPixels()) {
        why = {eError::TooLargeForGIF, "the video is too large: " + std::to_string(frames) + " frames of " +
                                           std::to_string(width_) + " x " + std::to_string(height_) +
                                           " pass the limit of " + std::to_string(gif_.MaxPixels()) + " pixels"};
        return false;
    }
    return true;
}

// The picture becomes a new last frame, on the palette made at frame 1.
bool cVideoLoad::Keep(const cDib& Picture, cError& why) {
    ++kept_;
    gif_.FrameInsert(kept_, width_, height_);
    if (!gif_.FrameDIBXOR(kept_).hDib()) {
        why = {eError::OutOfMemory, "no memory for frame " + std::to_string(kept_)};
        return false;
    }
    gif_.FrameDisposalMethod(kept_, 3);
    if (taker_) {
        taker_->Take(kept_, Picture);
        return true;
    }
    cDib& target = gif_.FrameDIBXOR(kept_);
    ConvertTo8bpp(Picture, target, palette_, kept_ > 1);
    if (!target.hDib()) {
        why = {eError::OutOfMemory, "no memory for frame " + std::to_string(kept_)};
        return false;
    }
    const size_t entries = size_t(std::clamp<int>(palette_.Entries(), 0, 256));
    std::memcpy(gif_.lpLocalPalette(kept_), palette_.lpPalette(), entries * 4);
    return true;
}

// When each picture read shows, in milliseconds from the first. Decoders
// hand pictures out in the order they show, but some streams (AVI) time
// them by the order the file holds them, so the times are given out in
// their own order. Pictures without a time follow the one before by the
// usual distance.
std::vector<double> cVideoLoad::Times() const {
    std::vector<double> known;
    for (const double t : times_)
        if (!std::isnan(t)) known.push_back(t);
    std::sort(known.begin(), known.end());
    double step = 0;
    if (known.size() >= 2 && known.back() > known.front())
        step = (known.back() - known.front()) / double(known.size() - 1);
    else if (video_.FrameRate() > 0)
        step = 1000.0 / video_.FrameRate();
    else
        step = kUnknownFrameMs;
    std::vector<double> times(times_.size());
    size_t next = 0;
    for (size_t i = 0; i < times_.size(); ++i) {
        if (!std::isnan(times_[i]) && next < known.size()) {
            times[i] = std::max(known[next++], i > 0 ? times[i - 1] : known.front());
        } else {
            times[i] = i > 0 ? times[i - 1] + step : 0;
        }
    }
    const double origin = times.empty() ? 0 : times.front();
    for (double& t : times) t -= origin;
    return times;
}

// When the last picture read stops showing, in milliseconds from the
// first: the stream's end as it states its duration, else the picture's
// own duration, else the usual distance between pictures. A stream that
// states more frames than its file holds (empty packets of dropped frames
// count) states its duration by the same mistake.
double cVideoLoad::EndMs(const std::vector<double>& Times) const {
    const double last = Times.back();
    const double stated = video_.StatedDurationMs();
    const bool honest = video_.StatedFrames() == 0 || video_.PacketsRead() >= video_.StatedFrames();
    if (honest && stated > last) return stated;
    if (lastDurationMs_ > 0) return last + lastDurationMs_;
    if (Times.size() >= 2 && last > 0) return last + last / double(Times.size() - 1);
    if (video_.FrameRate() > 0) return last + 1000.0 / video_.FrameRate();
    if (Times.size() == 1 && video_.ContainerDurationMs() > 0) return video_.ContainerDurationMs();
    return last + kUnknownFrameMs;
}

// The delay of every frame, and the screen and global palette.
void cVideoLoad::Finish() {
    if (kept_ > 0) {
        const std::vector<double> times = Times();
        const double origin = times[pictureOf_.front()];
        std::vector<double> starts;
        for (const size_t picture : pictureOf_) starts.push_back(times[picture] - origin);
        // The picture after the last one asked for, when one was read, ends
        // the last frame.
        const bool after = last_ > 0 && times.size() > size_t(last_);
        const double end = (after ? times[size_t(last_)] : EndMs(times)) - origin;
        cVideoFrameTiming timing = VideoFrameTiming(starts, end, everyFrame_);
        // Frames kept as they came are left out now only when the times
        // read were out of order or missing, or when the last one comes too
        // close to the end. A taker has its frames by number: only the last
        // can go, the others are pushed on instead.
        const auto late = std::find(timing.Kept.begin(), timing.Kept.end() - 1, false);
        if (taker_ && late != timing.Kept.end() - 1) timing = VideoFrameTiming(starts, end, true);
        for (int16_t n = kept_; n >= 1; --n) {
            if (timing.Kept[size_t(n - 1)]) continue;
            gif_.FrameRemove(n);
            pictureOf_.erase(pictureOf_.begin() + (n - 1));
        }
        kept_ = gif_.FramesCount();
        for (int16_t n = 1; n <= kept_; ++n)
            gif_.FrameDelay(n, uint16_t(std::min(timing.Hundredths[size_t(n - 1)], kMaxDelay)));
        if (durations_) *durations_ = std::move(timing.Hundredths);
        else if (std::any_of(timing.Hundredths.begin(), timing.Hundredths.end(), [](int64_t d) { return d > kMaxDelay; }))
            repeated_ = RepeatLongFrames(gif_, timing.Hundredths);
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
    // Progress runs to the last frame asked for, or to the count the
    // stream states or its duration and frame rate promise: an estimate,
    // which the video may not keep.
    int64_t expected = video_.StatedFrames();
    if (expected == 0) {
        const double ms = std::max(video_.StatedDurationMs(), video_.ContainerDurationMs());
        const double promised = ms * video_.FrameRate() / 1000.0;
        expected = promised > 0 ? int64_t(std::llround(std::min(promised, double(kMaxFrames)))) : 0;
    }
    if (last_ > 0) expected = last_;
    // The decoder and one frame must fit before anything is decoded.
    if (!Fits(1, why)) return false;
    progress_.Max(int32_t(std::clamp<int64_t>(expected, 1, kMaxFrames)));

    cDib picture;
    bool ok = true;
    for (;;) {
        const bool keep = read_ + 1 >= first_ && (last_ == 0 || read_ + 1 <= last_);
        double timeMs = 0;
        const cVideoReader::Result r = video_.ReadPicture(picture, timeMs);
        if (r == cVideoReader::Result::End) {
            ended_ = true;
            break;
        }
        if (r == cVideoReader::Result::Failed) {
            why = {video_.Error().Code, ErrorText(video_.Error()) + " (frame " + std::to_string(read_ + 1) + ")"};
            // The blank frame of the picture that failed stays, as the
            // frames before it do.
            if (keep) {
                ++kept_;
                gif_.FrameInsert(kept_, width_, height_);
                gif_.FrameDisposalMethod(kept_, 3);
                times_.push_back(kNaN);
                pictureOf_.push_back(times_.size() - 1);
            }
            ok = false;
            break;
        }
        ++read_;
        if (std::isnan(timeMs) || (!times_.empty() && !(timeMs > times_.back()))) rising_ = false;
        times_.push_back(timeMs);
        lastDurationMs_ = video_.PictureDurationMs();
        if (last_ > 0 && read_ > last_) break;  // its time ends the last frame
        progress_.Value(int32_t(std::min<int64_t>(read_, kMaxFrames)));
        progress_.CheckStop();
        // The decoder's memory is counted once: what grows is the frames.
        if (!keep || !Shown(timeMs)) continue;
        if (!CanKeepOneMore(why) || !Keep(picture, why)) {
            ok = false;
            break;
        }
        pictureOf_.push_back(times_.size() - 1);
    }

    if (ok && ended_ && video_.EndedInsidePacket()) {
        const int64_t stated = video_.StatedFrames();
        why = {eError::VideoUnreadable, "the video ends after " + std::to_string(read_) +
                                            (stated > read_ ? " of its " + std::to_string(stated) + " frames"
                                                            : " frames, inside the data of a picture")};
        ok = false;
    }
    if (ok && kept_ == 0) {
        why = read_ == 0 ? cError{eError::VideoUnreadable, "the video has no picture that could be decoded"}
                         : cError{eError::VideoUnreadable, "the video has only " + std::to_string(read_) + " frames"};
        ok = false;
    }
    if (why.Code == eError::TooLarge || why.Code == eError::TooLargeForGIF) {
        // Refused for its size: what was read goes at once.
        while (gif_.FramesCount() > 0) gif_.FrameRemove(gif_.FramesCount());
        kept_ = 0;
        progress_.Value(0);
        return false;
    }
    Finish();
    if (ok && !repeated_) {
        why = repeated_.Error();
        while (gif_.FramesCount() > 0) gif_.FrameRemove(gif_.FramesCount());
        return false;
    }
    return ok;
}

}  // namespace

uint16_t VideoFrameDelay(double TotalMs, int64_t Frames) noexcept {
    if (Frames <= 0 || !(TotalMs > 0)) return 2;
    const int32_t frameMs = RoundHalfEven(TotalMs / double(Frames));
    const int32_t delay = RoundHalfEven(double(frameMs) / 10.0);
    return uint16_t(std::clamp<int32_t>(delay, 2, std::numeric_limits<uint16_t>::max()));
}

cVideoFrameTiming VideoFrameTiming(const std::vector<double>& StartsMs, double EndMs, bool EveryFrame) {
    cVideoFrameTiming timing;
    if (StartsMs.empty()) return timing;
    const int64_t end = Hundredths(EndMs);
    std::vector<int64_t> starts;  // of the frames kept
    for (size_t i = 0; i < StartsMs.size(); ++i) {
        const int64_t start = Hundredths(StartsMs[i]);
        bool kept = true;
        if (i == 0) {
            starts.push_back(0);
        } else if (EveryFrame) {
            starts.push_back(std::max(start, starts.back() + kMinDelay));
        } else if (start >= starts.back() + kMinDelay && start <= end - kMinDelay) {
            starts.push_back(start);
        } else {
            kept = false;
        }
        timing.Kept.push_back(kept);
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const int64_t next = k + 1 < starts.size() ? starts[k + 1] : std::max(end, starts[k] + kMinDelay);
        timing.Hundredths.push_back(next - starts[k]);
    }
    return timing;
}

cStatus RepeatLongFrames(cGIF& Gif, const std::vector<int64_t>& Hundredths) {
    const int16_t count = Gif.FramesCount();
    int64_t frames = 0, pixels = 0;
    for (int16_t n = 1; n <= count; ++n) {
        const int64_t d = n <= int16_t(Hundredths.size()) ? Hundredths[size_t(n - 1)] : Gif.FrameDelay(n);
        const int64_t copies = std::max<int64_t>(d - 1, 0) / kMaxDelay + 1;
        const cDib& picture = Gif.FrameDIBXOR(n);
        frames += copies;
        pixels += copies * int64_t(picture.Width()) * picture.Height();
    }
    if (frames > kMaxFrames || uint64_t(pixels) > Gif.MaxPixels())
        return cStatus(eError::TooLargeForGIF, "the video's longest frames need " + std::to_string(frames) +
                                                   " frames of a GIF to be shown for their whole time, more than "
                                                   "it can hold");
    for (int16_t n = count; n >= 1; --n) {
        const int64_t d = n <= int16_t(Hundredths.size()) ? Hundredths[size_t(n - 1)] : Gif.FrameDelay(n);
        // As many parts as it takes, as even as can be: each at least 2.
        const int64_t parts = std::max<int64_t>(d - 1, 0) / kMaxDelay + 1;
        Gif.FrameDelay(n, uint16_t(std::min(d / parts + (parts > 1 && d % parts > 0 ? 1 : 0), kMaxDelay)));
        for (int64_t p = parts - 1; p >= 1; --p) {
            const auto copy = int16_t(n + 1);
            Gif.FrameInsert(copy, 0, 0);
            Gif.FrameDIBXOR(n).CloneTo(Gif.FrameDIBXOR(copy));
            Gif.FrameDIBAND(n).CloneTo(Gif.FrameDIBAND(copy));
            if (!Gif.FrameDIBXOR(copy).hDib() && Gif.FrameDIBXOR(n).hDib()) throw std::bad_alloc();
            Gif.FrameLeft(copy, Gif.FrameLeft(n));
            Gif.FrameTop(copy, Gif.FrameTop(n));
            Gif.FrameDelay(copy, uint16_t(d / parts + (p < d % parts ? 1 : 0)));
            Gif.FrameInterlaced(copy, Gif.FrameInterlaced(n));
            Gif.FrameDisposalMethod(copy, Gif.FrameDisposalMethod(n));
            Gif.FrameUseTransparentColor(copy, Gif.FrameUseTransparentColor(n));
            Gif.FrameTransparentColorIndex(copy, Gif.FrameTransparentColorIndex(n));
            Gif.LocalPaletteUsed(copy, Gif.LocalPaletteUsed(n));
            Gif.LocalPaletteSorted(copy, Gif.LocalPaletteSorted(n));
            Gif.LocalPaletteEntries(copy, Gif.LocalPaletteEntries(n));
            std::memcpy(Gif.lpLocalPalette(copy), Gif.lpLocalPalette(n), 1024);
        }
    }
    return {};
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

cStatus Load(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, const cVideoReadOptions& Options,
             iVideoPictureTaker* Taker) {
    if (Options.FramesInVideo) *Options.FramesInVideo = 0;
    try {
        cVideoReader video;
        if (cStatus opened = video.Open(FileName); !opened) return opened;
        if (video.Width() > kMaxSide || video.Height() > kMaxSide)
            return cStatus(eError::TooLargeForGIF, "the video's frames (" + std::to_string(video.Width()) + " x " +
                                                       std::to_string(video.Height()) +
                                                       ") are larger than a GIF can hold");
        cVideoLoad load(video, Gif, Progress, Options, Taker);
        cError why;
        const bool ok = load.Run(why);
        if (Options.FramesInVideo) *Options.FramesInVideo = load.FramesInVideo();
        if (!ok) return why;
        return {};
    } catch (const std::exception&) {
        Progress.Value(0);
        return ErrorFromException(eError::InternalError);
    }
}

}  // namespace

cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress,
                      const cVideoReadOptions& Options, iVideoPictureTaker* Taker) {
    return Load(FileName, Gif, Progress, Options, Taker);
}

cStatus LoadAVIFrames(const std::filesystem::path& FileName, cGIF& Gif, iProgress& Progress, uint64_t MemoryBudget) {
    cVideoReadOptions options;
    options.MemoryBudget = MemoryBudget;
    return Load(FileName, Gif, Progress, options, nullptr);
}

}  // namespace zopra
