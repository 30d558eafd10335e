/*
 * Encodes painted pictures into a small video file through FFmpeg, and can afterwards rewrite the
 * frame counts an AVI file states. Each picture is painted as BGRA, converted to the encoder's
 * pixel format and encoded, and the resulting packets go to the muxer. One Encoding object owns
 * what these steps share, so a failing step can simply return. Encoder options must come before
 * opening, the file header before the first packet, and the flush before the trailer.
 */
#include "VideoMaker.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cVideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zopra::test {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Everything one encoding holds, released on every path.
struct Encoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* bgra = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool ioOpen = false;
    // The free functions accept null, so a half-built encoding is released too. The file is closed
    // through format->pb, which must happen before the format context goes.
    ~Encoding() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&bgra);
        avcodec_free_context(&codec);
        if (format) {
            if (ioOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// With ffv1 the pixels stay RGB, which lets a test demand exact colours; the 4:2:0 formats share
// one chroma sample among 2 x 2 pixels.
AVPixelFormat PixelFormatFor(const AVCodec* codec) {
    const std::string name = codec->name;
    if (name == "ffv1") return AV_PIX_FMT_BGR0;  // lossless RGB
    if (name == "mjpeg") return AV_PIX_FMT_YUVJ420P;
    return AV_PIX_FMT_YUV420P;
}

// Writes the packets the encoder has ready. EAGAIN means it wants another picture first and EOF
// that the flush is complete, so both count as success.
bool Drain(Encoding& e, AVStream* st, std::string& why) {
    for (;;) {
        int rc = avcodec_receive_packet(e.codec, e.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            why = "encoding: " + AvError(rc);
            return false;
        }
        // The encoder counts in 1/Fps, but writing the header may have changed the stream's time
        // base. With 1/1000 units, time 3 at 25 frames a second becomes 120.
        av_packet_rescale_ts(e.packet, e.codec->time_base, st->time_base);
        e.packet->stream_index = st->index;
        // This call takes over the packet's data and leaves the packet blank, ready for the next
        // round without an unref.
        rc = av_interleaved_write_frame(e.format, e.packet);
        if (rc < 0) {
            why = "writing: " + AvError(rc);
            return false;
        }
    }
}

}  // namespace

bool HasEncoder(const std::string& Name) { return avcodec_find_encoder_by_name(Name.c_str()) != nullptr; }

bool MakeVideo(const std::filesystem::path& File, const VideoRecipe& Recipe, std::string* Why) {
    SilenceVideoLibraryMessages();
    std::string why;
    auto fail = [&](const std::string& w) {
        if (Why) *Why = w;
        return false;
    };
    Encoding e;
    const std::string name = File.string();
    int rc = avformat_alloc_output_context2(&e.format, nullptr, Recipe.Container.c_str(), name.c_str());
    if (rc < 0 || !e.format) return fail("no muxer " + Recipe.Container);
    const AVCodec* encoder = avcodec_find_encoder_by_name(Recipe.Codec.c_str());
    if (!encoder) return fail("no encoder " + Recipe.Codec);
    AVStream* st = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(encoder);
    e.packet = av_packet_alloc();
    e.frame = av_frame_alloc();
    e.bgra = av_frame_alloc();
    if (!st || !e.codec || !e.packet || !e.frame || !e.bgra) return fail("out of memory");

    e.codec->width = Recipe.Width;
    e.codec->height = Recipe.Height;
    e.codec->time_base = AVRational{1, Recipe.Fps};
    e.codec->framerate = AVRational{Recipe.Fps, 1};
    e.codec->pix_fmt = PixelFormatFor(encoder);
    e.codec->gop_size = 12;
    e.codec->max_b_frames = Recipe.BFrames;
    e.codec->thread_count = 1;  // the same bytes every run
    if (Recipe.Codec == "mpeg4" || Recipe.Codec == "mjpeg") {
        e.codec->flags |= AV_CODEC_FLAG_QSCALE;
        e.codec->global_quality = FF_QP2LAMBDA * 2;
    }
    if (Recipe.Codec == "libx264") {
        av_opt_set(e.codec->priv_data, "preset", "ultrafast", 0);
        av_opt_set(e.codec->priv_data, "crf", "10", 0);
    }
    if (Recipe.Codec == "libvpx") av_opt_set(e.codec->priv_data, "deadline", "realtime", 0);
    // Such containers keep the codec's setup data in their own header, which the encoder must know
    // before it opens.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(e.codec, encoder, nullptr);
    if (rc < 0) return fail("opening " + Recipe.Codec + ": " + AvError(rc));
    rc = avcodec_parameters_from_context(st->codecpar, e.codec);
    if (rc < 0) return fail(AvError(rc));
    st->time_base = e.codec->time_base;
    st->avg_frame_rate = e.codec->framerate;

    rc = avio_open(&e.format->pb, name.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return fail("creating " + name + ": " + AvError(rc));
    e.ioOpen = true;
    rc = avformat_write_header(e.format, nullptr);
    if (rc < 0) return fail("header: " + AvError(rc));

    e.bgra->format = AV_PIX_FMT_BGRA;
    e.bgra->width = Recipe.Width;
    e.bgra->height = Recipe.Height;
    e.frame->format = e.codec->pix_fmt;
    e.frame->width = Recipe.Width;
    e.frame->height = Recipe.Height;
    // Format and size must be set by now, as the buffers are derived from them. Rows may be
    // padded, hence linesize in the loop below.
    if (av_frame_get_buffer(e.bgra, 0) < 0 || av_frame_get_buffer(e.frame, 0) < 0) return fail("out of memory");
    e.sws = sws_getContext(Recipe.Width, Recipe.Height, AV_PIX_FMT_BGRA, Recipe.Width, Recipe.Height, e.codec->pix_fmt,
                           SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!e.sws) return fail("no conversion to the encoder's format");

    for (int i = 0; i < Recipe.Frames; ++i) {
        // The encoder may still hold a reference to the last frame, so the next picture must not
        // be painted into the same buffer.
        if (av_frame_make_writable(e.bgra) < 0 || av_frame_make_writable(e.frame) < 0) return fail("frame buffer");
        // Alpha is preset because SolidColors and Checkerboard write only blue, green and red.
        for (int y = 0; y < Recipe.Height; ++y)
            for (int x = 0; x < Recipe.Width; ++x) e.bgra->data[0][y * e.bgra->linesize[0] + x * 4 + 3] = 255;
        Recipe.Paint(i, e.bgra->data[0], e.bgra->linesize[0], Recipe.Width, Recipe.Height);
        sws_scale(e.sws, e.bgra->data, e.bgra->linesize, 0, Recipe.Height, e.frame->data, e.frame->linesize);
        // In units of 1/Fps: at 10 frames a second, a time of 5 is 500 ms. Times, when given,
        // needs an entry for each of the Frames pictures.
        e.frame->pts = Recipe.Times.empty() ? i : Recipe.Times[size_t(i)];
        rc = avcodec_send_frame(e.codec, e.frame);
        if (rc < 0) return fail("encoding: " + AvError(rc));
        if (!Drain(e, st, why)) return fail(why);
    }
    // A null frame starts the flush: pictures the encoder held back, for instance for B-frames,
    // come out in the Drain that follows.
    rc = avcodec_send_frame(e.codec, nullptr);
    if (rc < 0) return fail("flushing: " + AvError(rc));
    if (!Drain(e, st, why)) return fail(why);
    rc = av_write_trailer(e.format);
    if (rc < 0) return fail("trailer: " + AvError(rc));
    return true;
}

bool StateAviFrames(const std::filesystem::path& File, uint32_t Frames) {
    std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A chunk is a four-letter name, a four-byte size, then its data, hence the + 8 below. With
    // avih at byte 24, its frame count sits at 24 + 8 + 16 = 48. Only the first strh is changed.
    const size_t avih = bytes.find("avih"), strh = bytes.find("strh");
    if (bytes.compare(0, 4, "RIFF") != 0 || avih == std::string::npos || strh == std::string::npos ||
        strh + 8 + 36 > bytes.size())
        return false;
    std::memcpy(bytes.data() + avih + 8 + 16, &Frames, 4);  // dwTotalFrames
    std::memcpy(bytes.data() + strh + 8 + 32, &Frames, 4);  // dwLength
    f.seekp(0);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

// Colors must not be empty, as the index wraps by its size: with seven colours, picture 7 shows
// the first again. The lambda keeps its own copy of the list.
Painter SolidColors(std::vector<uint32_t> Colors) {
    return [Colors](int Index, uint8_t* Bgra, int Stride, int Width, int Height) {
        const uint32_t c = Colors[size_t(Index) % Colors.size()];
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                uint8_t* p = Bgra + y * Stride + x * 4;
                p[0] = uint8_t(c);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
            }
    };
}

Painter Checkerboard(int Cell) {
    return [Cell](int Index, uint8_t* Bgra, int Stride, int Width, int Height) {
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                // Adding Index flips each cell from picture to picture. With Cell 8, pixel (8, 0)
                // is white in picture 0 and black in picture 1. Cell must not be 0.
                const uint8_t v = ((x / Cell + y / Cell + Index) % 2) ? 255 : 0;
                uint8_t* p = Bgra + y * Stride + x * 4;
                p[0] = p[1] = p[2] = v;
            }
    };
}

}  // namespace zopra::test
