// Reading a GIF file frame by frame, for those who look at each frame once
// in order (a player comparing two files, say): at most two frames hold
// their pixels at any time, however long the animation.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cGIF.h"

namespace zopra {

class cGIFFrameStream {
public:
    cGIFFrameStream();
    ~cGIFFrameStream();
    cGIFFrameStream(const cGIFFrameStream&) = delete;
    cGIFFrameStream& operator=(const cGIFFrameStream&) = delete;

    // Starts reading Stream, which must stay in place while this reads it.
    // Fails with NotGIF when it is no GIF.
    cStatus Open(std::span<const uint8_t> Stream);
    // Reads on until the document holds frame nFrame, and gives back the
    // pixels of the frames before nFrame - 1 (their other fields stay).
    // False when the stream has no frame nFrame: it is then read to its
    // end, and the document's loop, colour profile and damage are final.
    bool Fetch(int nFrame);
    // Reads the rest of the stream.
    void ReadToEnd();
    // What has been read; the reader's MaxPixels applies as for a whole read.
    const cGIF& Document() const noexcept { return doc_; }
    cGIF& Document() noexcept { return doc_; }

private:
    struct cState;
    cGIF doc_;
    std::unique_ptr<cState> state_;
};

}  // namespace zopra
