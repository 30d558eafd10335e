// The report of a run for programs: one JSON object per file (JSON Lines),
// as zopra-cli's --report json and the library give it.
#pragma once

#include <string>
#include <string_view>

#include "cBatchRun.h"

namespace zopra {

// Text as a JSON string, quotes included. Quotes, backslashes and control
// characters are escaped; a byte that is not part of valid UTF-8 (a file
// name in another encoding) becomes the lone surrogate \udcXX for byte XX,
// as Python's "surrogateescape" decodes it, so that the line stays valid
// JSON and the bytes can be had back (os.fsencode in Python).
std::string JsonString(std::string_view Text);

// The "status" of a file: "optimized", "lossy", "skipped", "failed" or
// "cancelled".
const char* ReportStatusName(const cFileResult& Result);

// One file's object, without a line end: path, status, original_bytes,
// result_bytes, method, error ({kind, message} or null) and seconds.
std::string ReportJsonLine(const std::string& Path, const cFileResult& Result, double Seconds);

}  // namespace zopra
