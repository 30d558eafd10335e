/*
 * Formats byte counts and percentages as plain strings; the column texts share one padding helper,
 * while the saved total has no fixed width and takes its digit grouping from a locale.
 */
#include "ReportText.h"

#include <climits>
#include <cstdio>

namespace zopra {

std::string RightAligned(const std::string& Text, size_t Width) {
    // Must come before the subtraction below, which is unsigned and would wrap for a longer text.
    if (Text.size() >= Width) return Text;
    return std::string(Width - Text.size(), ' ') + Text;
}

std::string SizeText(uint64_t Bytes) { return RightAligned(std::to_string(Bytes), 10); }

std::string SkippedText() { return RightAligned("Skipped", 10); }

std::string CancelledText() { return RightAligned("Cancelled", 10); }

std::string SavedPercentText(uint64_t Original, uint64_t Optimized) {
    // An empty original counts as 0% saved, avoiding a division by zero; a larger result gives a
    // negative percentage.
    const double saved = Original == 0 ? 0.0 : 1.0 - double(Optimized) / double(Original);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%%", saved * 100.0);
    return RightAligned(text, 8);
}

std::string SavedBytesText(int64_t Total, const std::locale& Loc) {
    const auto& punct = std::use_facet<std::numpunct<char>>(Loc);
    const std::string grouping = punct.grouping();
    const char sep = punct.thousands_sep();
    const bool negative = Total < 0;
    // Negating in unsigned arithmetic keeps the lowest int64_t valid, whose magnitude does not fit
    // in int64_t.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(Total) : uint64_t(Total);
    const std::string digits = std::to_string(magnitude);

    // Group from the right: each grouping byte gives the size of the next
    // group, the last one repeats, and a size of 0 or CHAR_MAX ends grouping.
    std::string out;
    size_t group = 0, inGroup = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        const int size = group < grouping.size() ? grouping[group] : (grouping.empty() ? 0 : grouping.back());
        // Tested before a digit is placed, so no separator ever leads: with groups of three, 300
        // stays "300" and 3000 becomes "3,000".
        if (size > 0 && size != CHAR_MAX && inGroup == size_t(size)) {
            out.insert(out.begin(), sep);
            inGroup = 0;
            if (group + 1 < grouping.size()) ++group;
        }
        out.insert(out.begin(), digits[i]);
        ++inGroup;
    }
    return (negative ? "-" : "") + out + " bytes";
}

}  // namespace zopra
