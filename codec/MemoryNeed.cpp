#include "MemoryNeed.h"

namespace zopra {

uint64_t GIFReadNeed(const cGIFMeasure& Measure) {
    if (!Measure.IsGIF) return 0;
    // Every image the file declares, also past the limits of a read: a file
    // too large for the budget is refused as such before anything else.
    return Measure.DeclaredBitmapBytes + Measure.DeclaredFrames * kFrameRecordBytes + 2 * Measure.LargestImageData +
           kFixedBytes;
}

uint64_t GIFOutlineNeed(const cGIFMeasure& Measure) {
    if (!Measure.IsGIF) return 0;
    return uint64_t(Measure.Frames) * kFrameRecordBytes + 2 * Measure.LargestImageData + kFixedBytes;
}

uint64_t GIFWriteNeed(uint64_t FileBytes) { return 2 * FileBytes + kFixedBytes; }

std::string MemoryNeedDetail(uint64_t Need, uint64_t Budget) {
    constexpr uint64_t kMB = uint64_t(1) << 20;
    return "it needs about " + std::to_string(Need / kMB + (Need % kMB != 0)) + " MB, the budget is " +
           std::to_string(Budget / kMB) + " MB";
}

std::string MemoryBudgetRefusal(uint64_t Need, uint64_t Budget) {
    return "too large for the memory budget: " + MemoryNeedDetail(Need, Budget);
}

}  // namespace zopra
