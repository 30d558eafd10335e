// The memory work on a file will take, estimated from what the file
// declares before any of it is decoded, and the words of a refusal when
// that is more than the memory budget allows.
#pragma once

#include <cstdint>
#include <string>

#include "GIFMeasure.h"

namespace zopra {

// What one frame record of a document takes besides its bitmaps (its
// palette, the bitmaps' colour tables, the allocations).
inline constexpr uint64_t kFrameRecordBytes = 4096;
// The coders' tables, the palettes and everything else of fixed size.
inline constexpr uint64_t kFixedBytes = uint64_t(4) << 20;

// Reading a GIF into a document (cGIF::LoadFromStream): the frames'
// bitmaps and records, and the buffer an image's data is gathered in, for
// every image the file declares (past the limits of a read too).
uint64_t GIFReadNeed(const cGIFMeasure& Measure);
// Reading it without the pixels (ReadGIFOutline).
uint64_t GIFOutlineNeed(const cGIFMeasure& Measure);
// Writing a document of the file's FileBytes again: the stream is made in
// memory, in a buffer that grows by doubling, about the size of the file.
uint64_t GIFWriteNeed(uint64_t FileBytes);

// "too large for the memory budget: it needs about N MB, the budget is M MB"
std::string MemoryBudgetRefusal(uint64_t Need, uint64_t Budget);
// The part after the colon.
std::string MemoryNeedDetail(uint64_t Need, uint64_t Budget);

}  // namespace zopra
