// Decoding a GIF file for the preview, on a thread other than the window's:
// the first picture as soon as its frame is decoded, then the whole
// document for the viewer to play. A stop token ends the work early (the
// user has moved on to another file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "Progress.h"
#include "cGIF.h"

namespace zopra {

struct cPreviewResult {
    // The document, with at least one frame; null when it cannot be shown.
    std::shared_ptr<cGIF> Document;
    // Why it cannot be shown ("not a GIF file (...)", "damaged file: ...");
    // for a document shown, what is wrong with it (empty when nothing is).
    std::string Why;
    bool Stopped = false;
};

// Reads Path. First is called (on this thread) with the first picture, as
// a viewer with BackColor (an RGB value) shows it, once frame 1 is decoded.
cPreviewResult LoadPreview(const std::filesystem::path& Path, uint32_t BackColor, const cStopToken& Stop,
                           const std::function<void(const QImage& First)>& First);

}  // namespace zopra
