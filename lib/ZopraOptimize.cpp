// zopra_optimize and its options, stop flags and results: one call of
// cBatchRun::OptimizeBytes, the decision zopra-cli makes for a file.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ZopraInternal.h"

// Holds the outcome of one call, for failures too. It starts as failed but without an error, and
// zopra_optimize relies on that: an exception leaves Error at ZOPRA_OK, which then differs from
// what Guard returns.
struct zopra_result {
    zopra_kind Kind = ZOPRA_FAILED;
    zopra_error Error = ZOPRA_OK;
    std::string Message;
    std::vector<uint8_t> Data;
    size_t OriginalSize = 0;
    size_t SmallestSize = 0;
    int Method = -1;
};

namespace zopra::lib {

namespace {

// The indicator a call reports through: the caller's callback, and the
// stop asked for by the callback's answer or by the caller's flag.
class cCallbackProgress : public cProgress {
public:
    // Holds a reference to the options, which must therefore outlive the call being reported.
    explicit cCallbackProgress(const zopra_options& Options) : options_(Options) {}

    using cProgress::Value;
    // Turns the engine's value into thousandths of Max() and calls back only when that number
    // changes. With a Max() of 4000, 1001 and 1003 both give 250, so the second is not reported.
    void Value(int32_t New_Value) override {
        cProgress::Value(New_Value);
        if (!options_.Progress) return;
        // The product is formed in 64 bits: a value of 3000000 times 1000 would not fit in 32. The
        // clamp keeps values outside the range within 0 to 1000.
        const auto permille = int(std::clamp<int64_t>(int64_t(New_Value) * 1000 / Max(), 0, 1000));
        if (permille == reported_) return;
        reported_ = permille;
        // Any answer but 0 asks for a stop. It is noted in this call's own token, so the caller's
        // flag, which other calls may share, is left alone.
        if (options_.Progress(options_.User, permille) != 0) stop_.Request();
    }
    // Joins both sources of a stop: the caller's flag is copied into stop_, where the callback's
    // answer already is. That happens in a const method, hence the mutable member.
    const cStopToken* StopToken() const noexcept override {
        if (options_.Stop && options_.Stop->Token.Requested()) stop_.Request();
        return &stop_;
    }

private:
    const zopra_options& options_;
    mutable cStopToken stop_;
    // Starts at a value no report can have, so that a first 0 is reported too.
    int reported_ = -1;
};

// Sets the error in the result and returns the same one. zopra_optimize compares the two, so
// failures in Optimize have to go through here.
zopra_error Fail(zopra_result& R, eError Code, std::string Message) {
    R.Kind = ZOPRA_FAILED;
    R.Error = ToC(Code);
    R.Message = std::move(Message);
    R.Data.clear();
    return R.Error;
}

zopra_error Optimize(const zopra_options& Options, const uint8_t* Data, size_t Size, zopra_result& R) {
    R.OriginalSize = Size;
    if (!Data && Size > 0) return Fail(R, eError::InvalidArgument, "invalid argument: no data for a size above 0");
    const std::span<const uint8_t> original(Data, Size);
    const cBatchRun run(Options.Batch);
    cCallbackProgress progress(Options);
    std::vector<uint8_t> chosen;
    const cFileResult r = run.OptimizeBytes(original, chosen, &progress);
    // Taken over before the outcome is looked at, so both numbers are there for skipped and failed
    // files as well.
    R.Method = r.Method;
    R.SmallestSize = size_t(r.OptimizedSize);
    switch (r.Outcome) {
        case eFileOutcome::Optimized:
            R.Kind = r.Lossy ? ZOPRA_LOSSY : ZOPRA_OPTIMIZED;
            R.Data = std::move(chosen);
            return ZOPRA_OK;
        case eFileOutcome::Skipped:
            R.Kind = ZOPRA_SKIPPED;
            // A skipped file hands back a copy of its input, so the caller finds usable bytes
            // after every ZOPRA_OK and need not tell the kinds apart to write them.
            R.Data.assign(original.begin(), original.end());
            return ZOPRA_OK;
        case eFileOutcome::NotProcessed:
            return Fail(R, eError::Cancelled, ErrorText(eError::Cancelled));
        case eFileOutcome::Failed:
            break;
    }
    // A failure that names no error is reported as an internal one; with None, Fail would store
    // ZOPRA_OK for a failed call.
    const eError code = r.Failure == eError::None ? eError::InternalError : r.Failure;
    // The reason given by the run is preferred to the general text of the error, and a detail
    // follows after a colon, as in "reason: detail".
    std::string message = r.Reason.empty() ? ErrorText(code) : r.Reason;
    if (!r.Detail.empty()) message += ": " + r.Detail;
    return Fail(R, code, std::move(message));
}

}  // namespace

}  // namespace zopra::lib

using namespace zopra;

extern "C" {

// The nothrow form returns null when memory runs out instead of throwing into C code.
zopra_stop* zopra_stop_new(void) { return new (std::nothrow) zopra_stop; }
void zopra_stop_request(zopra_stop* stop) {
    if (stop) stop->Token.Request();
}
int zopra_stop_requested(const zopra_stop* stop) { return stop && stop->Token.Requested() ? 1 : 0; }
// Options keep just a pointer to the stop, so free it only after the last run that uses them. Null
// is accepted, as delete ignores it.
void zopra_stop_free(zopra_stop* stop) { delete stop; }

zopra_options* zopra_options_new(void) { return new (std::nothrow) zopra_options; }
void zopra_options_free(zopra_options* options) { delete options; }

zopra_error zopra_options_set_method(zopra_options* options, zopra_method method) {
    // Checked as an int first, since a C caller can pass any number. The cast below carries the
    // number over unchanged, so zopra_method and eMethod must number their methods alike.
    if (!options || int(method) < ZOPRA_METHOD_MBR || int(method) > ZOPRA_METHOD_MAX) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.Optimize.Method = eMethod(method);
    return ZOPRA_OK;
}

zopra_error zopra_options_set_lzw_compat(zopra_options* options, int on) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.LzwCompat = on != 0;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_lossy(zopra_options* options, unsigned bound) {
    // A bound above the maximum is refused and not lowered to it; the options then keep their
    // former bound.
    if (!options || bound > ZOPRA_LOSSY_MAX) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.LossyBound = bound;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_verify(zopra_options* options, int on) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.Verify = on != 0;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_second_palette(zopra_options* options, int on) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.Optimize.SecondPaletteOptimization = on != 0;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_keep_interlace(zopra_options* options, int on) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    // Stored the other way round: the engine's switch turns interlacing off, so on = 1 sets it to
    // false.
    options->Batch.Optimize.DisableInterlacing = on == 0;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_remove_comments(zopra_options* options, int on) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    options->Batch.Optimize.RemoveComments = on != 0;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_memory_limit(zopra_options* options, uint64_t bytes) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    // Any number is accepted; zopra_info_read takes 0 as the default budget.
    options->Batch.MemoryBudget = bytes;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_progress(zopra_options* options, zopra_progress_fn fn, void* user) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    // A null fn switches the reports off. The user pointer is only handed back to fn and is not
    // owned by the options.
    options->Progress = fn;
    options->User = user;
    return ZOPRA_OK;
}

zopra_error zopra_options_set_stop(zopra_options* options, zopra_stop* stop) {
    if (!options) return ZOPRA_ERR_INVALID_ARGUMENT;
    // Only the pointer is kept, so several options can share one stop. Null detaches it.
    options->Stop = stop;
    return ZOPRA_OK;
}

// Unlike zopra_optimize_files this leaves a result in *out even when it fails, so that the message
// can be read; the caller frees it in both cases. *out is null only when the result itself could
// not be allocated.
zopra_error zopra_optimize(const zopra_options* options, const uint8_t* data, size_t size, zopra_result** out) {
    if (!out) return ZOPRA_ERR_INVALID_ARGUMENT;
    *out = new (std::nothrow) zopra_result;
    if (!*out) return ZOPRA_ERR_OUT_OF_MEMORY;
    zopra_result& r = **out;
    const zopra_error error = lib::Guard([&] {
        const zopra_options defaults{};
        return lib::Optimize(options ? *options : defaults, data, size, r);
    });
    // Optimize returns the error it stored, so a difference means that Guard caught an exception.
    // If the copy for a skipped file runs out of memory, Kind is already ZOPRA_SKIPPED and Error
    // still ZOPRA_OK, while error is ZOPRA_ERR_OUT_OF_MEMORY; the result is then rewritten as a
    // failure.
    if (error != r.Error || (error != ZOPRA_OK && r.Kind != ZOPRA_FAILED)) {
        // Something was thrown past the engine's own handlers.
        r.Kind = ZOPRA_FAILED;
        r.Error = error;
        r.Data.clear();
        // clear() keeps the buffer, so this asks for its memory back, which may be what ran out.
        r.Data.shrink_to_fit();
        // This is outside Guard, and storing the text may allocate and throw again. The message is
        // then left empty, and the error code still tells what happened.
        try {
            r.Message = zopra_strerror(error);
        } catch (...) {
            r.Message.clear();
        }
    }
    return r.Error;
}

zopra_kind zopra_result_kind(const zopra_result* result) { return result ? result->Kind : ZOPRA_FAILED; }
zopra_error zopra_result_error(const zopra_result* result) {
    return result ? result->Error : ZOPRA_ERR_INVALID_ARGUMENT;
}
const char* zopra_result_message(const zopra_result* result) { return result ? result->Message.c_str() : ""; }
const uint8_t* zopra_result_data(const zopra_result* result) {
    // Null for an empty result, so the caller need not rely on what data() gives for an empty
    // vector.
    return result && !result->Data.empty() ? result->Data.data() : nullptr;
}
size_t zopra_result_size(const zopra_result* result) { return result ? result->Data.size() : 0; }
size_t zopra_result_original_size(const zopra_result* result) { return result ? result->OriginalSize : 0; }
size_t zopra_result_smallest_size(const zopra_result* result) { return result ? result->SmallestSize : 0; }
// -1 stands for no method, which is also the value of a result that never got as far as the run.
int zopra_result_method(const zopra_result* result) { return result ? result->Method : -1; }
void zopra_result_free(zopra_result* result) { delete result; }

}  // extern "C"
