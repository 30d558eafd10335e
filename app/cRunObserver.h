// What the window hears from a batch run working on other threads. The run
// calls it from its worker threads (one call at a time, under the run's
// lock), so it only records and posts: Started and Finished are handed to
// callbacks that must queue their work for the window's thread (a queued
// invocation, never a blocking one: the window's thread may be waiting for
// the run to end), and the progress of each file is kept in atomics the
// window reads on its own timer. Which files are still wanted (their ticks)
// and the cancel go the other way, also through atomics. Nothing here
// touches a widget, blocks, or calls back into the run.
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

    // Files: how many files the run has, each wanted until Want says
    // otherwise. The callbacks run on the worker threads and must only post.
    cRunObserver(size_t Files, StartedFn Started, FinishedFn Finished);

    // Asks the run to start no new file and the files under way to stop
    // (within a moment, leaving them as they were).
    void Cancel() noexcept { stop_.Request(); }
    bool Cancelled() const noexcept { return stop_.Requested(); }

    // Whether file Index is processed when its turn comes (its tick); read
    // at that moment, so it may change while the run goes on.
    void Want(size_t Index, bool New_Want) noexcept;
    bool Wanted(size_t Index) const noexcept;

    // Progress of file Index, as a fraction 0..1 (0 before it starts).
    double FileFraction(size_t Index) const noexcept;
    // The step file Index is at ("verifying"; empty before it starts) and
    // the step's units done and in all (0 and 0 when it counts none).
    const char* FileStep(size_t Index) const noexcept;
    void FileStepUnits(size_t Index, int32_t& Done, int32_t& Count) const noexcept;

    // iBatchObserver
    void FileStarted(size_t Index) override;
    void FileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) override;
    const cStopToken* StopToken() override { return &stop_; }
    bool FileWanted(size_t Index) override { return Wanted(Index) && !stop_.Requested(); }
    iProgress* FileProgress(size_t Index) override;

private:
    // A progress indicator one worker writes and the window reads; its stop
    // token is the run's cancel.
    class cSharedProgress : public iProgress {
    public:
        explicit cSharedProgress(const cStopToken& Stop) : stop_(Stop) {}
        int32_t Max() const override { return max_.load(std::memory_order_relaxed); }
        void Max(int32_t New_Max) override { max_.store(New_Max <= 0 ? 1 : New_Max, std::memory_order_relaxed); }
        int32_t Value() const override { return value_.load(std::memory_order_relaxed); }
        void Value(int32_t New_Value) override { value_.store(New_Value, std::memory_order_relaxed); }
        void Step(const char* New_Step) override { step_.store(New_Step, std::memory_order_relaxed); }
        void StepUnits(int32_t Done, int32_t Count) override {
            done_.store(Done, std::memory_order_relaxed);
            count_.store(Count, std::memory_order_relaxed);
        }
        const cStopToken* StopToken() const noexcept override { return &stop_; }

        const char* StepName() const noexcept { return step_.load(std::memory_order_relaxed); }
        int32_t UnitsDone() const noexcept { return done_.load(std::memory_order_relaxed); }
        int32_t UnitsCount() const noexcept { return count_.load(std::memory_order_relaxed); }

    private:
        const cStopToken& stop_;
        std::atomic<int32_t> max_{1};
        std::atomic<int32_t> value_{0};
        std::atomic<const char*> step_{""};
        std::atomic<int32_t> done_{0};
        std::atomic<int32_t> count_{0};
    };

    cStopToken stop_;
    std::vector<std::unique_ptr<cSharedProgress>> progress_;
    std::unique_ptr<std::atomic<bool>[]> wanted_;
    size_t files_ = 0;
    StartedFn started_;
    FinishedFn finished_;
};

}  // namespace zopra
