/*
 * Keeps one progress record and one wanted flag per file, both found by the file's index. Workers
 * write through FileProgress while the window polls FileFraction, FileStep and FileStepUnits, and
 * start and finish go on to the callbacks. The queries answer an index out of range with a neutral
 * value.
 */
#include "cRunObserver.h"

#include <algorithm>

namespace zopra {

cRunObserver::cRunObserver(size_t Files, StartedFn Started, FinishedFn Finished)
    : wanted_(std::make_unique<std::atomic<bool>[]>(Files)),
      files_(Files),
      started_(std::move(Started)),
      finished_(std::move(Finished)) {
    progress_.reserve(Files);
    for (size_t i = 0; i < Files; ++i) {
        // Held by pointer, since atomics cannot move and FileProgress hands out the address.
        progress_.push_back(std::make_unique<cSharedProgress>(stop_));
        wanted_[i].store(true, std::memory_order_relaxed);
    }
}

void cRunObserver::Want(size_t Index, bool New_Want) noexcept {
    if (Index < files_) wanted_[Index].store(New_Want, std::memory_order_relaxed);
}

bool cRunObserver::Wanted(size_t Index) const noexcept {
    return Index < files_ && wanted_[Index].load(std::memory_order_relaxed);
}

double cRunObserver::FileFraction(size_t Index) const noexcept {
    if (Index >= progress_.size()) return 0;
    const auto& p = *progress_[Index];
    return std::clamp(double(p.Value()) / double(std::max(1, p.Max())), 0.0, 1.0);
}

const char* cRunObserver::FileStep(size_t Index) const noexcept {
    if (Index >= progress_.size()) return "";
    const char* step = progress_[Index]->StepName();
    return step ? step : "";
}

void cRunObserver::FileStepUnits(size_t Index, int32_t& Done, int32_t& Count) const noexcept {
    Done = Count = 0;
    if (Index >= progress_.size()) return;
    Count = progress_[Index]->UnitsCount();
    // Done and Count are separate atomics, so a reader may catch a new count with an old done: 9
    // of 4 is given as 4 of 4.
    Done = std::clamp(progress_[Index]->UnitsDone(), 0, std::max(Count, 0));
}

void cRunObserver::FileStarted(size_t Index) {
    if (started_) started_(Index);
}

void cRunObserver::FileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) {
    if (finished_) finished_(Index, Result, SavedTotal);
}

iProgress* cRunObserver::FileProgress(size_t Index) {
    return Index < progress_.size() ? progress_[Index].get() : nullptr;
}

}  // namespace zopra
