// What the window hears from a batch run working on other threads. The run
// calls it from its worker threads (one call at a time, under the run's
// lock), so it only records and posts: Started and Finished are handed to
// callbacks that must queue their work for the window's thread (a queued
// invocation, never a blocking one: the window's thread may be waiting for
// the run to end), and the progress of each file is kept in atomics the
// window reads on its own timer. Nothing here touches a widget, blocks, or
// calls back into the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cBatchRun.h"

namespace zopra {

class cRunObserver : public iBatchObserver {
public:
    using StartedFn = std::function<void(size_t Index)>;
    using FinishedFn = std::function<void(size_t Index, const cFileResult& Result, int64_t SavedTotal)>;

    // Files: how many files the run has. The callbacks run on the worker
    // threads and must only post.
    cRunObserver(size_t Files, StartedFn Started, FinishedFn Finished);

    // Asks the run to start no new file; files under way finish.
    void Cancel() noexcept { cancel_.store(true); }
    bool Cancelled() const noexcept { return cancel_.load(); }

    // Progress of file Index through the pipeline, as a fraction 0..1 (0
    // before it starts).
    double FileFraction(size_t Index) const noexcept;

    // iBatchObserver
    void FileStarted(size_t Index) override;
    void FileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) override;
    bool CancelRequested() override { return cancel_.load(); }
    iProgress* FileProgress(size_t Index) override;

private:
    // A progress indicator one worker writes and the window reads.
    class cSharedProgress : public iProgress {
    public:
        int32_t Max() const override { return max_.load(std::memory_order_relaxed); }
        void Max(int32_t New_Max) override { max_.store(New_Max <= 0 ? 1 : New_Max, std::memory_order_relaxed); }
        int32_t Value() const override { return value_.load(std::memory_order_relaxed); }
        void Value(int32_t New_Value) override { value_.store(New_Value, std::memory_order_relaxed); }

    private:
        std::atomic<int32_t> max_{1};
        std::atomic<int32_t> value_{0};
    };

    std::atomic<bool> cancel_{false};
    std::vector<std::unique_ptr<cSharedProgress>> progress_;
    StartedFn started_;
    FinishedFn finished_;
};

}  // namespace zopra
