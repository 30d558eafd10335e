// What the parts of libzopra share: the objects behind the C handles, the
// one mapping of error kinds, and the guard that keeps exceptions inside.
#pragma once

#include <new>
#include <string>

#include "Progress.h"
#include "cBatchRun.h"
#include "cError.h"
#include "zopra/zopra.h"

struct zopra_stop {
    zopra::cStopToken Token;
};

struct zopra_options {
    zopra::cBatchOptions Batch{};
    zopra_progress_fn Progress = nullptr;
    void* User = nullptr;
    zopra_stop* Stop = nullptr;
    // What zopra_options_set_state named: empty for none. Each run of
    // zopra_optimize_files makes its own cRunState of it.
    std::string State;
};

namespace zopra::lib {

// The C kind of an error kind; every eError has one (checked at compile time).
zopra_error ToC(eError Code) noexcept;

// Runs Body (which returns a zopra_error), turning what it throws into
// OutOfMemory or InternalError: nothing crosses the C interface.
template <class Fn>
zopra_error Guard(Fn&& Body) noexcept {
    try {
        return Body();
    } catch (const std::bad_alloc&) {
        return ZOPRA_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return ZOPRA_ERR_INTERNAL_ERROR;
    }
}

}  // namespace zopra::lib
