/*
 * Reads the pictures of a local video file one after another through FFmpeg. Open finds the first
 * real video stream and readies its decoder; ReadPicture then feeds packets until the decoder
 * yields a frame, which is scaled to BGRA and copied into the caller's bitmap along with its time
 * in milliseconds. The FFmpeg objects sit in one Impl whose Release frees them, so a reader can be
 * opened again and a failed Open leaves nothing open. The error text outlives Release.
 */
#include "cVideoReader.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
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

// A timestamp of 45 in a time base of 1/30 is 45 * 1000 / 30 = 1500 ms. The product is made in
// doubles, as large timestamps could overflow 64 bits.
double ToMs(int64_t ts, AVRational tb) { return double(ts) * 1000.0 * double(tb.num) / double(tb.den); }

// The YUVJ formats imply full-range samples by themselves, so a frame in one of them counts as
// full range even when its color_range does not say so.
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

}  // namespace

struct cVideoReader::Impl {
    AVFormatContext* format = nullptr;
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
    int64_t packets = 0;
    std::string error;

    ~Impl() { Release(); }

    // The FFmpeg calls here accept null pointers, so this may run on a half-built reader or twice
    // in a row. sws is cleared by hand because sws_freeContext, unlike the others, takes the
    // pointer by value.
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
        stream = -1;
        width = height = 0;
        flushing = ended = false;
        packets = 0;
    }

    const AVStream* Stream() const noexcept { return stream >= 0 ? format->streams[stream] : nullptr; }

    bool Fail(const std::string& why, std::string* Why) {
        error = why;
        if (Why) *Why = why;
        Release();
        return false;
    }

    bool OutOfMemory() {
        error = "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }

    // Converts the frame just decoded. The source size is read from the frame while the target
    // keeps the size Open found, so a stream that changes its size midway still gives pictures of
    // one size.
    bool Scale(cDib& Dst32) {
        const int srcRange = (frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeYuvj(frame->format)) ? 1 : 0;
        // The cached context is kept while sizes and formats stay the same and is otherwise freed
        // and replaced, so the result has to be assigned back to sws.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                   AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws) {
            const char* name = av_get_pix_fmt_name(AVPixelFormat(frame->format));
            error = "cannot convert the video's pictures (" + std::string(name ? name : "unknown format") + ")";
            return false;
        }
        // The colour matrix and range of YUV pictures as the stream gives
        // them (unstated matrices are taken as BT.601, as players do).
        const int colorspace = int(frame->colorspace);
        // Redone when the context, matrix or range differs from the last picture's. RGB sources
        // have no YUV matrix to set, yet are remembered too, so the test stays cheap for them.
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
        // A bitmap of the right shape is reused: a caller that passes the same one for each
        // picture allocates it once.
        if (Dst32.BPP() != 32 || Dst32.Width() != width || Dst32.Height() != height) {
            if (!Dst32.Create(width, height, 32)) return OutOfMemory();
        }
        if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize) != height) {
            error = "cannot convert a picture of the video";
            return false;
        }
        // Copied row by row because linesize may be larger than width * 4: a picture 30 pixels
        // wide has 120 bytes a row, which padding may stretch to 128.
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

bool cVideoReader::Open(const std::filesystem::path& FileName, std::string* Why) {
    Impl& d = *d_;
    d.Release();
    d.error.clear();

    // Local files only: the "file:" prefix keeps a name with a colon from
    // being taken as a protocol, and the white list keeps playlists and the
    // like from reaching out to other protocols.
    //
    // The file is opened here first, so that a FIFO or a device is refused
    // instead of blocking the reader or feeding it without end. FFmpeg
    // opens it by its name, which also guides its choice of format.
    std::string why;
    if (!cInputFile().Open(FileName, &why)) return d.Fail("not a video file: " + why, Why);
    const std::string url = "file:" + FileName.string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&d.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        d.format = nullptr;
        return d.Fail("not a video file (" + AvError(rc) + ")", Why);
    }
    rc = avformat_find_stream_info(d.format, nullptr);
    if (rc < 0) return d.Fail("not a video file (" + AvError(rc) + ")", Why);

    // Cover art is stored as a video stream too; taking it would give one still picture instead of
    // the video.
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const AVStream* st = d.format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            d.stream = int(i);
            break;
        }
    }
    if (d.stream < 0) return d.Fail("no video stream", Why);
    AVStream* st = d.format->streams[d.stream];
    // The demuxer may drop the packets of the other streams, such as sound; ReadPicture checks the
    // stream index all the same.
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (int(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) {
        const char* name = avcodec_get_name(st->codecpar->codec_id);
        return d.Fail(std::string("no decoder for the video's codec ") + (name ? name : "?"), Why);
    }
    d.codec = avcodec_alloc_context3(decoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame) return d.Fail("out of memory", Why);
    rc = avcodec_parameters_to_context(d.codec, st->codecpar);
    if (rc < 0) return d.Fail("cannot set up the decoder (" + AvError(rc) + ")", Why);
    d.codec->pkt_timebase = st->time_base;
    d.codec->thread_count = 0;  // as many as the machine has
    rc = avcodec_open2(d.codec, decoder, nullptr);
    if (rc < 0) return d.Fail("cannot open the decoder (" + AvError(rc) + ")", Why);

    d.width = st->codecpar->width;
    d.height = st->codecpar->height;
    if (d.width <= 0 || d.height <= 0)
        return d.Fail("the video's frame size is unknown (its codec cannot be decoded here)", Why);
    d.timeBase = st->time_base;
    // Without a usable time base microseconds are assumed (AV_TIME_BASE is 1,000,000), which also
    // keeps ToMs from dividing by zero.
    if (d.timeBase.num <= 0 || d.timeBase.den <= 0) d.timeBase = AVRational{1, AV_TIME_BASE};
    return true;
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

// The container counts in microseconds, apart from any stream's time base: 2,000,000 becomes 2000
// ms.
double cVideoReader::ContainerDurationMs() const noexcept {
    if (!d_->format || d_->format->duration == AV_NOPTS_VALUE || d_->format->duration <= 0) return 0;
    return double(d_->format->duration) / 1000.0;
}

// The average rate is preferred, then r_frame_rate; a rate with a zero in it means unknown and is
// passed over. 30000/1001 gives about 29.97.
double cVideoReader::FrameRate() const noexcept {
    const AVStream* st = d_->Stream();
    if (!st) return 0;
    for (const AVRational r : {st->avg_frame_rate, st->r_frame_rate})
        if (r.num > 0 && r.den > 0) return av_q2d(r);
    return 0;
}

int64_t cVideoReader::PacketsRead() const noexcept { return d_->packets; }
const std::string& cVideoReader::Error() const noexcept { return d_->error; }

// Asks the decoder for a frame first and reads another packet just when it answers EAGAIN, so one
// packet may give several pictures and several packets none. TimeMs is NaN when no frame came out
// or the frame has no timestamp. Once End is returned, further calls return End while the video
// stays open.
cVideoReader::Result cVideoReader::ReadPicture(cDib& Dst32, double& TimeMs) {
    Impl& d = *d_;
    TimeMs = std::numeric_limits<double>::quiet_NaN();
    if (!d.codec) {
        d.error = "no video is open";
        return Result::Failed;
    }
    if (d.ended) return Result::End;
    for (;;) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            const int64_t ts = d.frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE) TimeMs = ToMs(ts, d.timeBase);
            const bool scaled = d.Scale(Dst32);
            av_frame_unref(d.frame);
            return scaled ? Result::Picture : Result::Failed;
        }
        // No packets can follow once flushing has begun, so a decoder that still asks for input
        // has nothing left. Without this case the loop would try to read past the end again.
        if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && d.flushing)) {
            d.ended = true;
            return Result::End;
        }
        if (rc != AVERROR(EAGAIN)) {
            d.error = "cannot decode a picture (" + AvError(rc) + ")";
            return Result::Failed;
        }
        // The decoder wants more data.
        rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF) {
            // A null packet starts draining: pictures the decoder holds back for reordering come
            // out in the next rounds. Without it the last pictures of many clips would be lost.
            d.flushing = true;
            rc = avcodec_send_packet(d.codec, nullptr);
            if (rc < 0 && rc != AVERROR_EOF) {
                d.error = "cannot decode the last pictures (" + AvError(rc) + ")";
                return Result::Failed;
            }
            continue;
        }
        if (rc < 0) {
            d.error = "cannot read the video (" + AvError(rc) + ")";
            return Result::Failed;
        }
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        // Counted before the size check, so that PacketsRead includes the empty packets of dropped
        // frames.
        ++d.packets;
        if (d.packet->size == 0) {  // a dropped frame: nothing to decode
            av_packet_unref(d.packet);
            continue;
        }
        rc = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (rc < 0) {
            d.error = "cannot decode a picture (" + AvError(rc) + ")";
            return Result::Failed;
        }
    }
}

}  // namespace zopra
