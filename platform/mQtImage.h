// True-colour images to and from QImage, and image files of any format Qt
// has a reader for (PNG, JPEG, BMP, GIF, PBM/PGM/PPM, TGA, TIFF, WebP, ...).
// Needs QtGui only; no display and no application object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QImage;

namespace zopra {

class cDIB32;

// Makes Dib an image of Picture's size holding its colours and returns 32;
// returns 0 (and leaves Dib empty) when Picture is null or the image cannot
// be made. Partly transparent pixels are composed onto black.
uint8_t CreateFromQImage(cDIB32& Dib, const QImage& Picture);

// A copy of the image as a QImage (RGB32); a null QImage when Dib is empty.
QImage ToQImage(const cDIB32& Dib);

// What an image file holds, as its header says before any pixel is decoded.
struct cImageHeader {
    int32_t Width = 0;   // 0 when the header does not say
    int32_t Height = 0;
    int32_t BytesPerPixel = 4;  // of the picture as it is decoded
};
// Asked with the header before the pixels are decoded: an answer other
// than "" refuses the image, with that answer as the reason.
using ImageHeaderCheck = std::function<std::string(const cImageHeader&)>;

// Reads an image file into Dib (the first image of a multi-image file,
// turned upright where the file says so). False, with the reason in Why,
// when the file cannot be read or decoded, Check refuses it or the image
// cannot be made.
bool LoadImageFile(const std::filesystem::path& FileName, cDIB32& Dib, std::string* Why = nullptr,
                   const ImageHeaderCheck& Check = {});

}  // namespace zopra
