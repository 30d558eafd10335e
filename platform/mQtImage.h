// True-colour images to and from QImage, and image files of any format Qt
// has a reader for (PNG, JPEG, BMP, GIF, PBM/PGM/PPM, TGA, TIFF, WebP, ...).
// Needs QtGui only; no display and no application object.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Reads an image file into Dib (the first image of a multi-image file,
// turned upright where the file says so). False, with the reason in Why,
// when the file cannot be read or decoded or the image cannot be made.
bool LoadImageFile(const std::filesystem::path& FileName, cDIB32& Dib, std::string* Why = nullptr);

}  // namespace zopra
