#include "cVideoReader.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
}

#include "cInputFile.h"

namespace zopra {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

double ToMs(int64_t ts, AVRational tb) { return double(ts) * 1000.0 * double(tb.num) / double(tb.den); }

bool IsFullRangeYuvj(int format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

using Clock = std::chrono::steady_clock;

// How long opening a video, or reading its next picture, may take before it
// is given up: nothing the reader does may wait for ever.
constexpr std::chrono::seconds kReadTimeout{60};

// Formats whose file only names other files or network streams to read
// (playlists, lists of files, session descriptions): a video file is read
// on its own, and such a file could name a FIFO, a device or a file the
// user did not mean to give.
constexpr std::string_view kListFormats[] = {"hls", "dash", "concat", "imf", "sdp", "rtsp", "rtp", "sap"};

bool IsListFormat(const AVInputFormat* format) {
    if (!format || !format->name) return false;
    // A demuxer's name may list several names, separated by commas.
    std::string_view names = format->name;
    while (!names.empty()) {
        const size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        for (const std::string_view list : kListFormats)
            if (name == list) return true;
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return false;
}

// A file FFmpeg reads through a descriptor of our own: only a regular file
// is opened (a FIFO or a device is refused without waiting on it), and a
// read gives up once the reader's time is over.
struct cVideoFile {
    cInputFile file;
    int64_t position = 0;
    const Clock::time_point* deadline = nullptr;
};

constexpr int kFileBufferSize = 1 << 16;

int ReadFile(void* opaque, uint8_t* buffer, int size) {
    auto& f = *static_cast<cVideoFile*>(opaque);
    if (f.deadline && Clock::now() > *f.deadline) return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::pread(f.file.Descriptor(), buffer, size_t(size), off_t(f.position));
        if (n > 0) {
            f.position += n;
            return int(n);
        }
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto& f = *static_cast<cVideoFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return int64_t(f.file.Size());
    int64_t to = offset;
    if (whence == SEEK_CUR) to += f.position;
    else if (whence == SEEK_END) to += int64_t(f.file.Size());
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if (to < 0) return AVERROR(EINVAL);
    f.position = to;
    return to;
}

void CloseFile(AVIOContext*& io) noexcept {
    if (!io) return;
    delete static_cast<cVideoFile*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

// Opens Url (a file name, with or without "file:") for reading through
// FFmpeg; a negative error code, with Why set, when it is not a regular
// file or names another protocol.
int OpenFile(const char* Url, const Clock::time_point* Deadline, AVIOContext** Io, std::string& Why) {
    *Io = nullptr;
    const char* protocol = avio_find_protocol_name(Url);
    if (!protocol || std::string_view(protocol) != "file") {
        Why = "not a local file";
        return AVERROR(EPERM);
    }
    std::string_view name = Url;
    if (name.substr(0, 5) == "file:") name.remove_prefix(5);
    auto file = std::make_unique<cVideoFile>();
    if (const cStatus opened = file->file.Open(std::filesystem::path(std::string(name))); !opened) {
        Why = opened.Text();
        return AVERROR(EPERM);
    }
    file->deadline = Deadline;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kFileBufferSize));
    if (!buffer) return AVERROR(ENOMEM);
    AVIOContext* io = avio_alloc_context(buffer, kFileBufferSize, 0, file.get(), ReadFile, nullptr, SeekFile);
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    file.release();
    *Io = io;
    return 0;
}

}  // namespace

struct cVideoReader::Impl {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;  // the file itself, which the format context reads
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* scaled = nullptr;  // BGRA at the stream's size
    SwsContext* sws = nullptr;
    // What the colour conversion of sws was last set up for.
    const SwsContext* swsConfigured = nullptr;
    int swsColorspace = -1;
    int swsRange = -1;

    int stream = -1;
    AVRational timeBase{1, 1};
    int32_t width = 0;
    int32_t height = 0;
    bool flushing = false;
    bool ended = false;
    bool cutShort = false;
    int64_t packets = 0;
    double pictureDurationMs = std::numeric_limits<double>::quiet_NaN();
    cError error;
    // When the work under way is given up.
    Clock::time_point deadline;
    // Why FFmpeg could not open a further file the video names.
    std::string partError;

    // FFmpeg's callbacks: every file a format opens besides the video
    // itself goes through the same check, and its waits end at the deadline.
    static int OpenPart(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
        auto& d = *static_cast<Impl*>(s->opaque);
        if (flags & AVIO_FLAG_WRITE) {
            d.partError = "it would write to " + std::string(url);
            return AVERROR(EPERM);
        }
        std::string why;
        const int rc = OpenFile(url, &d.deadline, pb, why);
        if (rc < 0 && d.partError.empty()) {
            std::string_view name = url;
            if (name.substr(0, 5) == "file:") name.remove_prefix(5);
            d.partError = "it names " + std::string(name) + ", " + why;
        }
        return rc;
    }
    static int ClosePart(AVFormatContext*, AVIOContext* pb) {
        CloseFile(pb);
        return 0;
    }
    static int Interrupted(void* opaque) { return Clock::now() > static_cast<Impl*>(opaque)->deadline ? 1 : 0; }
    bool TimedOut() const { return Clock::now() > deadline; }

    ~Impl() { Release(); }

    void Release() noexcept {
        sws_freeContext(sws);
        sws = nullptr;
        swsConfigured = nullptr;
        swsColorspace = swsRange = -1;
        av_frame_free(&frame);
        av_frame_free(&scaled);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // The file itself is ours to close, after the context that read it.
        CloseFile(io);
        stream = -1;
        width = height = 0;
        flushing = ended = cutShort = false;
        packets = 0;
        pictureDurationMs = std::numeric_limits<double>::quiet_NaN();
        partError.clear();
    }

    const AVStream* Stream() const noexcept { return stream >= 0 ? format->streams[stream] : nullptr; }

    cStatus Fail(cError Why) {
        error = Why;
        Release();
        return Why;
    }

    // Why opening failed with FFmpeg's code rc.
    std::string OpenError(int rc) const {
        if (!partError.empty()) return "not a video file: " + partError;
        if (TimedOut()) return "not a video file: opening it took more than " + std::to_string(kReadTimeout.count()) + " seconds";
        return "not a video file (" + AvError(rc) + ")";
    }

    bool OutOfMemory() {
        error = {eError::OutOfMemory,
                 "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height)};
        return false;
    }

    bool Scale(cDib& Dst32) {
        const int srcRange = (frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeYuvj(frame->format)) ? 1 : 0;
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                   AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws) {
            const char* name = av_get_pix_fmt_name(AVPixelFormat(frame->format));
            error = {eError::VideoUnreadable,
                     "cannot convert the video's pictures (" + std::string(name ? name : "unknown format") + ")"};
            return false;
        }
        // The colour matrix and range of YUV pictures as the stream gives
        // them (unstated matrices are taken as BT.601, as players do).
        const int colorspace = int(frame->colorspace);
        if (sws != swsConfigured || colorspace != swsColorspace || srcRange != swsRange) {
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
            if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
                const int* coefficients = sws_getCoefficients(colorspace);
                sws_setColorspaceDetails(sws, coefficients, srcRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                         1 << 16, 1 << 16);
            }
            swsConfigured = sws;
            swsColorspace = colorspace;
            swsRange = srcRange;
        }
        // swscale's vector code writes whole blocks of pixels and rows past
        // the picture's edges: it scales into a frame of FFmpeg's own, whose
        // buffer is padded for that, and the rows are copied from there.
        if (!scaled) {
            scaled = av_frame_alloc();
            if (!scaled) return OutOfMemory();
            scaled->format = AV_PIX_FMT_BGRA;
            scaled->width = width;
            scaled->height = height;
            if (av_frame_get_buffer(scaled, 0) < 0) {
                av_frame_free(&scaled);
                return OutOfMemory();
            }
        }
        if (Dst32.BPP() != 32 || Dst32.Width() != width || Dst32.Height() != height) {
            if (!Dst32.Create(width, height, 32)) return OutOfMemory();
        }
        if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize) != height) {
            error = {eError::VideoUnreadable, "cannot convert a picture of the video"};
            return false;
        }
        const size_t rowBytes = size_t(width) * 4;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(Dst32.Row(y), scaled->data[0] + ptrdiff_t(y) * scaled->linesize[0], rowBytes);
        return true;
    }
};

void SilenceVideoLibraryMessages() noexcept { av_log_set_level(AV_LOG_QUIET); }

cVideoReader::cVideoReader() : d_(std::make_unique<Impl>()) {}
cVideoReader::~cVideoReader() = default;

void cVideoReader::Close() noexcept { d_->Release(); }

cStatus cVideoReader::Open(const std::filesystem::path& FileName) {
    Impl& d = *d_;
    d.Release();
    d.error = {};

    // Local regular files only. The file is opened here, by a descriptor of
    // our own, so that a FIFO or a device is refused instead of blocking the
    // reader or feeding it without end; every further file a format opens
    // goes through the same check. Formats that consist of other files
    // (playlists, lists of files) are refused outright. The "file:" prefix
    // keeps a name with a colon from being taken as a protocol; FFmpeg also
    // goes by the name in its choice of format.
    d.deadline = Clock::now() + kReadTimeout;
    const std::string url = "file:" + FileName.string();
    std::string why;
    int rc = OpenFile(url.c_str(), &d.deadline, &d.io, why);
    if (rc < 0) return d.Fail({eError::NotVideo, "not a video file: " + why});
    const AVInputFormat* input = nullptr;
    rc = av_probe_input_buffer2(d.io, &input, url.c_str(), nullptr, 0, 0);
    if (rc < 0 || !input)
        return d.Fail({eError::NotVideo, "not a video file (" + AvError(rc < 0 ? rc : AVERROR_INVALIDDATA) + ")"});
    if (IsListFormat(input))
        return d.Fail({eError::NotVideo,
                       std::string("not a video file: a list of other files or streams (") + input->name + ")"});

    d.format = avformat_alloc_context();
    if (!d.format) return d.Fail({eError::OutOfMemory, {}});
    d.format->pb = d.io;
    d.format->opaque = &d;
    d.format->io_open = &Impl::OpenPart;
    d.format->io_close2 = &Impl::ClosePart;
    d.format->interrupt_callback = AVIOInterruptCB{&Impl::Interrupted, &d};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    rc = avformat_open_input(&d.format, url.c_str(), input, &options);
    av_dict_free(&options);
    if (rc < 0) {
        d.format = nullptr;  // freed by avformat_open_input
        return d.Fail({eError::NotVideo, d.OpenError(rc)});
    }
    rc = avformat_find_stream_info(d.format, nullptr);
    if (rc < 0) return d.Fail({eError::NotVideo, d.OpenError(rc)});

    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const AVStream* st = d.format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            d.stream = int(i);
            break;
        }
    }
    if (d.stream < 0) return d.Fail({eError::NotVideo, "no video stream"});
    AVStream* st = d.format->streams[d.stream];
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (int(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) {
        const char* name = avcodec_get_name(st->codecpar->codec_id);
        return d.Fail({eError::NotVideo, std::string("no decoder for the video's codec ") + (name ? name : "?")});
    }
    d.codec = avcodec_alloc_context3(decoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame) return d.Fail({eError::OutOfMemory, {}});
    rc = avcodec_parameters_to_context(d.codec, st->codecpar);
    if (rc < 0) return d.Fail({eError::NotVideo, "cannot set up the decoder (" + AvError(rc) + ")"});
    d.codec->pkt_timebase = st->time_base;
    d.codec->thread_count = 0;  // as many as the machine has
    rc = avcodec_open2(d.codec, decoder, nullptr);
    if (rc < 0) return d.Fail({eError::NotVideo, "cannot open the decoder (" + AvError(rc) + ")"});

    d.width = st->codecpar->width;
    d.height = st->codecpar->height;
    if (d.width <= 0 || d.height <= 0)
        return d.Fail({eError::NotVideo, "the video's frame size is unknown (its codec cannot be decoded here)"});
    d.timeBase = st->time_base;
    if (d.timeBase.num <= 0 || d.timeBase.den <= 0) d.timeBase = AVRational{1, AV_TIME_BASE};
    return {};
}

int32_t cVideoReader::Width() const noexcept { return d_->width; }
int32_t cVideoReader::Height() const noexcept { return d_->height; }

int64_t cVideoReader::StatedFrames() const noexcept {
    const AVStream* st = d_->Stream();
    return st && st->nb_frames > 0 ? st->nb_frames : 0;
}

double cVideoReader::StatedDurationMs() const noexcept {
    const AVStream* st = d_->Stream();
    if (!st || st->duration == AV_NOPTS_VALUE || st->duration <= 0) return 0;
    return ToMs(st->duration, d_->timeBase);
}

double cVideoReader::ContainerDurationMs() const noexcept {
    if (!d_->format || d_->format->duration == AV_NOPTS_VALUE || d_->format->duration <= 0) return 0;
    return double(d_->format->duration) / 1000.0;
}

double cVideoReader::FrameRate() const noexcept {
    const AVStream* st = d_->Stream();
    if (!st) return 0;
    for (const AVRational r : {st->avg_frame_rate, st->r_frame_rate})
        if (r.num > 0 && r.den > 0) return av_q2d(r);
    return 0;
}

int64_t cVideoReader::PacketsRead() const noexcept { return d_->packets; }
const cError& cVideoReader::Error() const noexcept { return d_->error; }

double cVideoReader::PictureDurationMs() const noexcept { return d_->pictureDurationMs; }
bool cVideoReader::EndedInsidePacket() const noexcept { return d_->cutShort; }

cVideoReader::Result cVideoReader::ReadPicture(cDib& Dst32, double& TimeMs) {
    Impl& d = *d_;
    TimeMs = std::numeric_limits<double>::quiet_NaN();
    d.pictureDurationMs = std::numeric_limits<double>::quiet_NaN();
    if (!d.codec) {
        d.error = {eError::NotOpen, "no video is open"};
        return Result::Failed;
    }
    if (d.ended) return Result::End;
    d.deadline = Clock::now() + kReadTimeout;
    for (;;) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            const int64_t ts = d.frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE) TimeMs = ToMs(ts, d.timeBase);
#if LIBAVUTIL_VERSION_MAJOR >= 58
            const int64_t duration = d.frame->duration;
#else
            const int64_t duration = d.frame->pkt_duration;
#endif
            if (duration > 0) d.pictureDurationMs = ToMs(duration, d.timeBase);
            const bool scaled = d.Scale(Dst32);
            av_frame_unref(d.frame);
            return scaled ? Result::Picture : Result::Failed;
        }
        if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && d.flushing)) {
            d.ended = true;
            return Result::End;
        }
        if (rc != AVERROR(EAGAIN)) {
            d.error = {eError::VideoUnreadable, "cannot decode a picture (" + AvError(rc) + ")"};
            return Result::Failed;
        }
        // The decoder wants more data.
        rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF) {
            d.flushing = true;
            rc = avcodec_send_packet(d.codec, nullptr);
            if (rc < 0 && rc != AVERROR_EOF) {
                d.error = {eError::VideoUnreadable, "cannot decode the last pictures (" + AvError(rc) + ")"};
                return Result::Failed;
            }
            continue;
        }
        if (rc < 0) {
            d.error = {eError::VideoUnreadable,
                       d.TimedOut() ? "reading a picture took more than " + std::to_string(kReadTimeout.count()) + " seconds"
                                    : "cannot read the video (" + AvError(rc) + ")"};
            return Result::Failed;
        }
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        ++d.packets;
        // A read cut short by the end of the file is marked corrupt.
        if (d.packet->flags & AV_PKT_FLAG_CORRUPT) d.cutShort = true;
        if (d.packet->size == 0) {  // a dropped frame: nothing to decode
            av_packet_unref(d.packet);
            continue;
        }
        rc = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (rc < 0) {
            d.error = {eError::VideoUnreadable, "cannot decode a picture (" + AvError(rc) + ")"};
            return Result::Failed;
        }
    }
}

}  // namespace zopra
