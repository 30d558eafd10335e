// True-colour images to and from QImage, and image files of any format Qt
// has a reader for (PNG, JPEG, BMP, GIF, PBM/PGM/PPM, TGA, TIFF, WebP, ...).
// Needs QtGui only; no display and no application object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "cError.h"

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
// turned upright where the file says so). Fails when the file cannot be
// read or decoded or the image cannot be made, with these texts among others:
// "image too large: W x H needs N MB" when decoding it would take more than
// MemoryLimit bytes (0: Qt's own limit of 128 MB; callers give their memory
// budget);
// "damaged image" when the file is cut short or its data is broken, even
// where the decoder would fill in what is missing. What the image libraries
// say while reading is taken as a sign of damage, never shown.
//
// Qt's allocation limit for images is process-wide: each call sets it to
// its own MemoryLimit.
cStatus LoadImageFile(const std::filesystem::path& FileName, cDIB32& Dib, uint64_t MemoryLimit = 0);

// The memory LoadImageFile counts for an image of Width x Height pixels:
// the decoded image and its copy in Dib, four bytes a pixel each.
uint64_t ImageLoadBytes(int64_t Width, int64_t Height) noexcept;

// The reasons LoadImageFile gives for a damaged or too large image.
inline constexpr const char* kImageDamaged = "damaged image";
std::string ImageTooLargeText(int64_t Width, int64_t Height);

}  // namespace zopra
