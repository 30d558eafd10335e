// Small test videos made with FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../TestSupport.h"

namespace zopra::test {

// Paints picture Index into Bgra (Width x Height, 4 bytes a pixel: blue,
// green, red, 255; rows Stride bytes apart).
using Painter = std::function<void(int Index, uint8_t* Bgra, int Stride, int Width, int Height)>;

struct VideoRecipe {
    std::string Container;  // an FFmpeg muxer name: "avi", "mp4", "matroska", "webm"
    std::string Codec;      // an FFmpeg encoder name: "ffv1", "mpeg4", "mjpeg", "libx264", ...
    int Width = 32;
    int Height = 24;
    int Fps = 25;
    int Frames = 10;
    Painter Paint;
    // Presentation times in frame units, one per picture; empty means
    // 0, 1, 2, ... A gap leaves frames out (the muxer may mark them dropped).
    std::vector<int64_t> Times;
    // B-frames between reference frames: the decoder then hands out
    // pictures in another order than the file holds them.
    int BFrames = 0;
};

// Encodes the pictures into File. False, with Why, when something fails
// (for instance an encoder this FFmpeg lacks).
bool MakeVideo(const std::filesystem::path& File, const VideoRecipe& Recipe, std::string* Why = nullptr);

// Writes Frames as the frame count an AVI file's main header and stream
// header state (whatever the file holds). False when File is no AVI file.
bool StateAviFrames(const std::filesystem::path& File, uint32_t Frames);

// True when this FFmpeg has the encoder.
bool HasEncoder(const std::string& Name);

// Painters: every pixel of picture i the colour Colors[i % size] (written
// 0xRRGGBB); a black-and-white checkerboard of Cell-pixel squares that
// moves by one cell each picture.
Painter SolidColors(std::vector<uint32_t> Colors);
Painter Checkerboard(int Cell);

// Colours whose channels lie on the six halftone levels, far from the
// boundaries between levels, so that lossy codecs keep them recognisable.
inline const std::vector<uint32_t> kLevelColors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                                   0x333399, 0xCC6600, 0x000000};
// The halftone palette index of such a colour (0xRRGGBB).
inline uint8_t HalftoneIndex(uint32_t rgb) {
    return uint8_t(((rgb >> 16) & 0xFF) / 51 + 6 * (((rgb >> 8) & 0xFF) / 51) + 36 * ((rgb & 0xFF) / 51));
}

}  // namespace zopra::test
