// zopra_optimize_files: files replaced in place by one batch run, exactly
// as zopra-cli optimize runs the files named on its command line, and
// zopra_memory_need, the estimate that run plans its memory by.
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ReportJson.h"
#include "cRunState.h"
#include "ZopraInternal.h"

// What a batch run leaves behind, one cFile for each path in the order given. The accessors return
// pointers into these strings, so they hold until zopra_run_free.
struct zopra_run {
    struct cFile {
        // The starting values describe a file the run never got to: failed, because cancelled.
        // They stay when the batch returns no result for it.
        zopra_kind Kind = ZOPRA_FAILED;
        zopra_error Error = ZOPRA_ERR_CANCELLED;
        std::string Report;
    };
    std::vector<cFile> Files;
    std::string StateProblem;
};

namespace zopra::lib {

namespace {

// Times each file and carries the caller's stop to every file under way.
class cRunObserver : public iBatchObserver {
public:
    // Keeps a reference, so the options must outlive the observer.
    explicit cRunObserver(const zopra_options& Options) : options_(Options) {}

    // The maps are shared by all files of the run, which may be under way on several threads;
    // hence the lock here and in the other methods that touch them.
    void FileStarted(size_t Index) override {
        std::lock_guard lock(mutex_);
        started_[Index] = std::chrono::steady_clock::now();
    }
    void FileFinished(size_t Index, const cFileResult& Result, int64_t) override {
        std::lock_guard lock(mutex_);
        double seconds = 0;
        // A file reported finished without a start counts as 0 seconds. The start time is dropped
        // once used.
        if (const auto at = started_.find(Index); at != started_.end()) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - at->second).count();
            started_.erase(at);
        }
        seconds_[Index] = seconds;
        (void)Result;
    }
    // Copies the caller's flag into stop_ at each call and hands out stop_. The indicators of the
    // files ask here too, so one request reaches them all.
    const cStopToken* StopToken() override {
        if (options_.Stop && options_.Stop->Token.Requested()) stop_.Request();
        return &stop_;
    }
    iProgress* FileProgress(size_t Index) override {
        std::lock_guard lock(mutex_);
        // try_emplace makes the indicator at the first call and returns the same one afterwards.
        // The pointer stays good while other files add theirs, because a std::map does not move
        // its elements; a vector would.
        return &indicators_.try_emplace(Index, *this).first->second;
    }
    double Seconds(size_t Index) const {
        std::lock_guard lock(mutex_);
        const auto at = seconds_.find(Index);
        return at == seconds_.end() ? 0.0 : at->second;
    }

private:
    // A file's indicator: it carries the stop, asked for by the caller's
    // flag or by its progress callback's answer.
    class cStoppable : public cProgress {
    public:
        explicit cStoppable(cRunObserver& Run) : run_(Run) {}
        const cStopToken* StopToken() const noexcept override { return run_.StopToken(); }

    private:
        cRunObserver& run_;
    };

    const zopra_options& options_;
    mutable std::mutex mutex_;
    cStopToken stop_;
    std::map<size_t, std::chrono::steady_clock::time_point> started_;
    std::map<size_t, double> seconds_;
    std::map<size_t, cStoppable> indicators_;
};

// The lossy mark counts just for an optimized file. Failed and unprocessed files both come out as
// ZOPRA_FAILED, and ErrorOf tells them apart.
zopra_kind KindOf(const cFileResult& R) {
    switch (R.Outcome) {
        case eFileOutcome::Optimized: return R.Lossy ? ZOPRA_LOSSY : ZOPRA_OPTIMIZED;
        case eFileOutcome::Skipped: return ZOPRA_SKIPPED;
        default: return ZOPRA_FAILED;
    }
}

// A skipped file is a success, so it has no error.
zopra_error ErrorOf(const cFileResult& R) {
    switch (R.Outcome) {
        case eFileOutcome::Optimized:
        case eFileOutcome::Skipped: return ZOPRA_OK;
        case eFileOutcome::NotProcessed: return ZOPRA_ERR_CANCELLED;
        case eFileOutcome::Failed: break;
    }
    // A failure that names no error becomes an internal error; passed through ToC as None it would
    // read as ZOPRA_OK.
    return ToC(R.Failure == eError::None ? eError::InternalError : R.Failure);
}

// Returns an error only when the call itself cannot be carried out. A file that fails still gives
// ZOPRA_OK here, with its own kind and error in Run.
zopra_error OptimizeFiles(const zopra_options& Options, const char* const* Paths, size_t Count, zopra_run& Run) {
    std::vector<cBatchFile> files;
    files.reserve(Count);
    for (size_t i = 0; i < Count; ++i) {
        // All paths are checked in this loop before the run starts, so a null or empty one ends
        // the call with no file touched.
        if (!Paths[i] || !*Paths[i]) return ZOPRA_ERR_INVALID_ARGUMENT;
        std::filesystem::path input(Paths[i]);
        // The name is taken first, since input is moved from in the next line.
        std::filesystem::path name = input.filename();
        files.push_back({std::move(input), std::move(name)});
    }
    // A copy, because the state object belongs to this run alone and the caller's options are
    // const.
    cBatchOptions batch = Options.Batch;
    if (!Options.State.empty()) batch.State = std::make_shared<cRunState>(Options.State);
    cBatchRun run(batch);
    cRunObserver observer(Options);
    const std::vector<cFileResult> results = run.Run(files, &observer);
    if (batch.State) Run.StateProblem = batch.State->Problem();
    Run.Files.resize(Count);
    // Bounded by both counts: if 5 paths yield 3 results, entries 3 and 4 keep their cancelled
    // defaults.
    for (size_t i = 0; i < Count && i < results.size(); ++i) {
        zopra_run::cFile& f = Run.Files[i];
        f.Kind = KindOf(results[i]);
        f.Error = ErrorOf(results[i]);
        f.Report = ReportJsonLine(Paths[i], results[i], observer.Seconds(i));
    }
    return ZOPRA_OK;
}

}  // namespace

}  // namespace zopra::lib

using namespace zopra;

extern "C" {

zopra_error zopra_options_set_jobs(zopra_options* options, int jobs) {
    if (!options || jobs < 1) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.Jobs = jobs;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_state(zopra_options* options, const char* state) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    // The string_view makes this a comparison of the text and not of pointers. A lone dash is
    // refused; null or an empty text means no state.
    if (state && std::string_view(state) == "-") return ZOPRA_ERR_INVALID_ARGUMENT;
    // Storing the text can allocate and so throw, which the setters of plain values need not fear.
    return lib::Guard([&] {
        options->State = state ? state : "";
        return ZOPRA_OK;
    });
}

const char* zopra_run_state_problem(const zopra_run* run) { return run ? run->StateProblem.c_str() : ""; }

// The caller gets a run only with ZOPRA_OK and must then free it. On failure *out is null, as it
// is cleared before the other checks, and the half-filled run is deleted here. Null options mean
// the defaults; null paths are accepted for a count of 0.
zopra_error zopra_optimize_files(const zopra_options* options, const char* const* paths, size_t count,
                                 zopra_run** out) {
    if (!out) return ZOPRA_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (!paths && count > 0) return ZOPRA_ERR_INVALID_ARGUMENT;
    auto* run = new (std::nothrow) zopra_run;
    if (!run) return ZOPRA_ERR_OUT_OF_MEMORY;
    const zopra_error error = lib::Guard([&] {
        const zopra_options defaults{};
        return lib::OptimizeFiles(options ? *options : defaults, paths, count, *run);
    });
    if (error != ZOPRA_OK) {
        delete run;
        return error;
    }
    *out = run;
    return ZOPRA_OK;
}

size_t zopra_run_count(const zopra_run* run) { return run ? run->Files.size() : 0; }
zopra_kind zopra_run_kind(const zopra_run* run, size_t index) {
    return run && index < run->Files.size() ? run->Files[index].Kind : ZOPRA_FAILED;
}
// A bad index or a null run gives the invalid argument error, which separates it from a file that
// failed for its own reasons.
zopra_error zopra_run_error(const zopra_run* run, size_t index) {
    return run && index < run->Files.size() ? run->Files[index].Error : ZOPRA_ERR_INVALID_ARGUMENT;
}
const char* zopra_run_report(const zopra_run* run, size_t index) {
    return run && index < run->Files.size() ? run->Files[index].Report.c_str() : "";
}
void zopra_run_free(zopra_run* run) { delete run; }

// Writes *need only on success, so a failed call leaves the caller's value as it was.
zopra_error zopra_memory_need(const zopra_options* options, const uint8_t* data, size_t size, uint64_t* need) {
    if (!need || (!data && size > 0)) return ZOPRA_ERR_INVALID_ARGUMENT;
    uint64_t value = 0;
    const zopra_error error = lib::Guard([&] {
        const zopra_options defaults{};
        const cBatchRun run((options ? *options : defaults).Batch);
        value = run.MemoryNeed(std::span<const uint8_t>(data, size));
        return ZOPRA_OK;
    });
    if (error == ZOPRA_OK) *need = value;
    return error;
}

}  // extern "C"
