// Playing a lossy result against its original: instead of equal pictures,
// every pixel of the picture the result shows at any moment must lie within
// a distance of the original's pixel at that moment (see mLossyRebuild.h
// for the distance); where either shows nothing, both must. How long each
// picture shows, and so the whole animation's length, and the loop count
// must be exactly the same.
//
// Pictures are compared on the time line: the result may join pictures
// that the original shows one after the other (when both are within the
// bound of what it shows in their place), or split one.
#pragma once

#include <cstdint>
#include <span>

#include "cGIFPlayer.h"

namespace zopra {

// Plays both files as they are read, frame by frame, as
// ComparePlaybackOfFiles does. Only files that every browser plays on the
// logical screen with disposal values 0 to 3 are compared; any other pair
// is Different. Largest2, when given, gets the largest squared distance met
// on the pictures compared.
cPlaybackComparison ComparePlaybackOfFilesWithin(std::span<const uint8_t> Original, std::span<const uint8_t> Result,
                                                 uint32_t Bound, uint64_t MaxPixels = uint64_t(1) << 26,
                                                 uint32_t* Largest2 = nullptr);

}  // namespace zopra
