#include "cRunObserver.h"

#include <algorithm>

namespace zopra {

cRunObserver::cRunObserver(size_t Files, StartedFn Started, FinishedFn Finished)
    : started_(std::move(Started)), finished_(std::move(Finished)) {
    progress_.reserve(Files);
    for (size_t i = 0; i < Files; ++i) progress_.push_back(std::make_unique<cSharedProgress>());
}

double cRunObserver::FileFraction(size_t Index) const noexcept {
    if (Index >= progress_.size()) return 0;
    const auto& p = *progress_[Index];
    return std::clamp(double(p.Value()) / double(std::max(1, p.Max())), 0.0, 1.0);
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
