// A GIF file read without its pixels: for describing a file, whose frames'
// bitmaps would only cost memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cGIF.h"

namespace zopra {

struct cGIFOutline {
    // The document as cGIF::LoadFromStream reads it, damage included, but
    // with frames that hold no bitmaps. Their image data is decoded into
    // nothing, so that damaged data is found as a full read finds it.
    cGIF Document;
    // The size each frame declares (frame n at n - 1), unsigned as read.
    struct cSize {
        int32_t Width = 0;
        int32_t Height = 0;
    };
    std::vector<cSize> FrameSizes;
};

// Fails with NotGIF when the bytes have no GIF87a/GIF89a header.
cStatus ReadGIFOutline(std::span<const uint8_t> Stream, cGIFOutline& Outline);

}  // namespace zopra
