// Block layout of GIF files and the decisions the reader takes on files that
// do not follow it. Every departure from the format that the reader meets has
// a named constant here, with why it is handled the way it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zopra::gif {

// ---- Block introducers and extension labels ----
inline constexpr uint8_t kExtensionIntroducer = 0x21;  // '!'
inline constexpr uint8_t kImageSeparator = 0x2C;       // ','
inline constexpr uint8_t kTrailer = 0x3B;              // ';'
inline constexpr uint8_t kLabelGraphicControl = 0xF9;
inline constexpr uint8_t kLabelComment = 0xFE;
inline constexpr uint8_t kLabelApplication = 0xFF;
inline constexpr uint8_t kLabelPlainText = 0x01;

inline constexpr int kHeaderSize = 6;
inline constexpr int kScreenDescriptorSize = 7;
inline constexpr int kImageDescriptorSize = 9;
inline constexpr int kGraphicControlSize = 4;
inline constexpr int kApplicationHeaderSize = 11;  // identifier (8) + code (3)
inline constexpr char kLoopApplication[] = "NETSCAPE2.0";
// Another identifier of the same loop extension, which browsers read alike.
inline constexpr char kLoopApplicationAnimExts[] = "ANIMEXTS1.0";
// The ICC colour profile: the sub-blocks' data joined is the profile.
inline constexpr char kColorProfileApplication[] = "ICCRGBG1012";
// The loop sub-block: id 1, then the loop count (16-bit).
inline constexpr uint8_t kLoopSubBlockId = 1;
// An interlaced image's rows come in four passes: pass p holds rows
// kInterlaceStart[p], then every kInterlaceStep[p]-th row after it.
inline constexpr int32_t kInterlaceStart[4] = {0, 4, 2, 1};
inline constexpr int32_t kInterlaceStep[4] = {8, 8, 4, 2};

// Data as sub-blocks of at most 255 bytes each, appended to Out (without
// the terminator).
inline void AppendSubBlocks(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Data) {
    for (size_t at = 0; at < Data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, Data.size() - at);
        Out.push_back(uint8_t(n));
        Out.insert(Out.end(), Data.begin() + std::ptrdiff_t(at), Data.begin() + std::ptrdiff_t(at + n));
    }
}

// The rows of an image of Height rows in the order its data holds them.
inline std::vector<int32_t> RowOrder(int32_t Height, bool Interlaced) {
    std::vector<int32_t> rows;
    rows.reserve(size_t(std::max(Height, 0)));
    for (int pass = 0; pass < (Interlaced ? 4 : 1); ++pass)
        for (int32_t y = Interlaced ? kInterlaceStart[pass] : 0; y < Height; y += Interlaced ? kInterlaceStep[pass] : 1)
            rows.push_back(y);
    return rows;
}

// An LZW minimum code size of 0 or 1 decodes (as giflib does), but browsers
// refuse the image: the reader takes it as damage.
inline constexpr int kMinUsableCodeSize = 2;

// A file may hold at most this many images; the frame count is 16-bit.
inline constexpr int kMaxFrames = 32767;

}  // namespace zopra::gif

namespace zopra::gif {
// Colour table of every mask bitmap: entry 0 black, entry 1 white.
inline constexpr uint8_t kMaskColorTable[8] = {0, 0, 0, 0, 255, 255, 255, 0};
}  // namespace zopra::gif
