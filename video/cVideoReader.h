// cVideoReader: the pictures of a video file, one after the other, through
// FFmpeg's libraries.
//
// Opens the first video stream of a file (cover pictures of audio files are
// not video), decodes its pictures in presentation order and scales each to
// the stream's frame size as a 32-bit bitmap (blue, green, red, and alpha
// or 255). Only local regular files are read, the video and any file its
// format opens besides (a FIFO or a device is refused without waiting on
// it); formats that only list other files or streams (playlists, lists of
// files) are refused, and no network or other protocol is used. Opening a
// video, or reading its next picture, is given up after a minute.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cDib.h"
#include "cError.h"

namespace zopra {

class cVideoReader {
public:
    cVideoReader();
    ~cVideoReader();
    cVideoReader(const cVideoReader&) = delete;
    cVideoReader& operator=(const cVideoReader&) = delete;

    // Fails when the file does not open as a video stream that FFmpeg can
    // decode (NotVideo, or OutOfMemory). Opening again closes the old file.
    cStatus Open(const std::filesystem::path& FileName);
    void Close() noexcept;

    // The stream's frame size.
    int32_t Width() const noexcept;
    int32_t Height() const noexcept;
    // The number of frames the container states for the stream; 0 when it
    // states none.
    int64_t StatedFrames() const noexcept;
    // The stream's duration in milliseconds as the container states it; 0
    // when it states none.
    double StatedDurationMs() const noexcept;
    // The container's duration (the longest of its streams) in
    // milliseconds; 0 when unknown.
    double ContainerDurationMs() const noexcept;
    // The average frame rate in frames per second; 0 when unknown.
    double FrameRate() const noexcept;

    // Where a read of the next picture ended: the picture, the end of the
    // stream (neither is a failure), or a failure that Error() says.
    enum class Result { Picture, End, Failed };
    // Decodes the next picture and scales it into Dst32, which is made a
    // 32-bit bitmap of Width() x Height() when it is not one already.
    // TimeMs gets the picture's presentation time, or NaN when the stream
    // gives none. End when the stream has no more pictures; Failed when the
    // file cannot be read on or a picture cannot be decoded (Error():
    // VideoUnreadable, OutOfMemory for a picture that finds no memory).
    Result ReadPicture(cDib& Dst32, double& TimeMs);
    // How long the picture read last shows, in milliseconds, as the stream
    // states it for that picture; NaN when it states nothing.
    double PictureDurationMs() const noexcept;
    // True once the file ended inside a packet of the stream (a file cut
    // short), rather than after its last whole packet.
    bool EndedInsidePacket() const noexcept;

    // Packets of the stream read so far, empty ones included; an empty
    // packet stands for a frame that repeats the one before.
    int64_t PacketsRead() const noexcept;
    // Why the last Open or ReadPicture failed.
    const cError& Error() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// FFmpeg's libraries print their own warnings and errors on stderr; a
// program that reports failures itself silences them (for the whole
// process).
void SilenceVideoLibraryMessages() noexcept;

}  // namespace zopra
