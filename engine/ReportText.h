// The texts of the report list's result columns and of the saved total.
#pragma once

#include <cstdint>
#include <locale>
#include <string>

namespace zopra {

// Text right-aligned in a field of Width characters; a longer text is kept
// whole.
std::string RightAligned(const std::string& Text, size_t Width);

// "Original" and "Optimized": a size in bytes right-aligned in 10.
std::string SizeText(uint64_t Bytes);
// "Optimized" of a file that was not kept: "Skipped" right-aligned in 10.
std::string SkippedText();
// "Optimized" of a file whose work was stopped by a cancel: "Cancelled"
// right-aligned in 10.
std::string CancelledText();
// "Saved" of a kept file: 1 - Optimized / Original as a percentage with two
// decimals ("25.00%") right-aligned in 8.
std::string SavedPercentText(uint64_t Original, uint64_t Optimized);
// "Optimized" and "Saved" of a file without a result of this run.
inline std::string NoResultText() { return "-"; }

// The saved total: the number with Loc's digit grouping, then " bytes"
// ("3,000 bytes" where digits are grouped by three with a comma).
std::string SavedBytesText(int64_t Total, const std::locale& Loc = std::locale::classic());

}  // namespace zopra
