// libFuzzer target: reads any bytes as a GIF, writes what was read and reads
// that again (RoundTrip.h). Any fault found aborts with what it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = zopra::fuzz::RoundTripFault(std::span<const uint8_t>(data, size));
    if (!fault.empty()) {
        std::fprintf(stderr, "gif_fuzzer: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
