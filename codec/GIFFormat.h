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

// ---- Quirks: how malformed files are read ----

// A graphic control extension whose block size is not 4: its fields are taken
// when at least 4 bytes are there, and the block is skipped by its own size,
// so that a wrong size does not throw the reader off the block structure.
// Fewer than 4 bytes give no fields, as browsers ignore such a block.
inline constexpr bool kQuirkGraphicControlUsesOwnSize = true;
// Browsers refuse to show a file with such a block, though it reads here:
// the document counts as damaged, so that no result that plays is made of
// a file that does not.
inline constexpr bool kQuirkGraphicControlSizeIsDamage = true;

// An LZW minimum code size of 0 or 1 decodes (as giflib does), but browsers
// refuse the image, and the writer would write a valid size: damage.
inline constexpr int kMinUsableCodeSize = 2;
inline constexpr bool kQuirkSmallCodeSizeIsDamage = true;

// A loop extension whose loop sub-block is split over several sub-blocks
// (the first holding fewer than 3 bytes) gives no loop count, as giflib
// reads it, and counts as damage: browsers refuse the file, and joining the
// pieces would make a result loop where the original does not play.
inline constexpr bool kQuirkSplitLoopBlockIsDamage = true;

// The loop extension counts only when its first sub-block is the loop
// sub-block (id 1 and a 16-bit count); browsers play a file whose
// "NETSCAPE2.0" block carries anything else once.
inline constexpr bool kQuirkLoopNeedsSubBlockId = true;

// LZW data whose first code is not a clear code: the first code is taken as
// the first code after a clear (giflib and browsers do the same); throwing
// it away would shift every pixel of the image by one.
inline constexpr bool kQuirkFirstCodeMayBeRoot = true;

// A full 12-bit code table without a clear code ("deferred clear") is legal:
// codes go on at 12 bits and add no entries until the clear code comes.
inline constexpr bool kQuirkDeferredClear = true;

// Bytes between blocks that start no block are skipped one at a time. The
// document still reads, but counts as damaged: other decoders stop there.
inline constexpr bool kQuirkSkipStrayBytes = true;

// Frame widths and heights are read as the unsigned values the format
// defines. Taken as signed 16-bit numbers, frames of 32768 pixels or more
// would have negative sizes and lose their pixels, though every decoder
// shows them. (Positions stay signed, as the document keeps them.)
inline constexpr bool kQuirkUnsignedFrameSize = true;

// A file may hold at most this many images; the frame count is 16-bit.
inline constexpr int kMaxFrames = 32767;

}  // namespace zopra::gif

namespace zopra::gif {
// Colour table of every mask bitmap: entry 0 black, entry 1 white.
inline constexpr uint8_t kMaskColorTable[8] = {0, 0, 0, 0, 255, 255, 255, 0};
}  // namespace zopra::gif
