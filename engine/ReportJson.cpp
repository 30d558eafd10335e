/*
 * Writes the result of one file as a JSON object on a single line. ReportJsonLine joins the fields
 * in a fixed order and passes the path and the failure reason through JsonString, which relies on
 * Utf8Length to tell text from stray bytes. Line breaks inside those strings are escaped, and the
 * returned line has no line end of its own, so the caller adds it.
 */
#include "ReportJson.h"

#include <cstdio>

#include "cError.h"

namespace zopra {

namespace {

// The length of the well-formed UTF-8 sequence at P (N bytes left), 0 when
// none starts there: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t Utf8Length(const unsigned char* P, size_t N) {
    const unsigned char c = P[0];
    if (c < 0x80) return 1;
    // Bytes 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong
    // forms, so none of them starts one.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (c > 0xF4) len = 0;
    // The length is checked against N first, so the tests below never read past the end of the
    // text.
    bool ok = len > 0 && len <= N;
    for (size_t k = 1; ok && k < len; ++k) ok = (P[k] & 0xC0) == 0x80;
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one from 0xA0 up
    // would be a surrogate.
    if (ok && len == 3) ok = !(c == 0xE0 && P[1] < 0xA0) && !(c == 0xED && P[1] >= 0xA0);
    // The same for four bytes: 0xF0 needs at least 0x90 next, and 0xF4 with 0x90 or more would
    // pass U+10FFFF.
    if (ok && len == 4) ok = !(c == 0xF0 && P[1] < 0x90) && !(c == 0xF4 && P[1] >= 0x90);
    return ok ? len : 0;
}

}  // namespace

std::string JsonString(std::string_view Text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(Text.size() + 2);
    auto unicode = [&out](unsigned code) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = p[i];
        const size_t len = Utf8Length(p + i, Text.size() - i);
        if (len == 0) {
            unicode(0xDC00u + c);  // a byte outside UTF-8
            ++i;
            continue;
        }
        if (len > 1) {
            // C1 control characters (U+0080 to U+009F) are escaped too.
            if (c == 0xC2 && p[i + 1] < 0xA0)
                unicode(p[i + 1]);
            else
                out.append(Text, i, len);
            i += len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    unicode(c);
                else
                    out += char(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

// The "status" of a file in the JSON report.
const char* ReportStatusName(const cFileResult& r) {
    switch (r.Outcome) {
        case eFileOutcome::Optimized: return r.Lossy ? "lossy" : "optimized";
        case eFileOutcome::Skipped: return "skipped";
        case eFileOutcome::Failed: return "failed";
        case eFileOutcome::NotProcessed: break;
    }
    return "cancelled";
}

// One file's line of the JSON report (JSON Lines: one object a line).
std::string ReportJsonLine(const std::string& path, const cFileResult& r, double seconds) {
    // Only these two outcomes report a result size and a method; for the others both are null.
    const bool result = r.Outcome == eFileOutcome::Optimized || r.Outcome == eFileOutcome::Skipped;
    std::string line = "{\"path\": " + JsonString(path) + ", \"status\": \"" + ReportStatusName(r) + "\"";
    line += ", \"original_bytes\": " + (r.OriginalSizeKnown ? std::to_string(r.OriginalSize) : std::string("null"));
    line += ", \"result_bytes\": " + (result ? std::to_string(r.OptimizedSize) : std::string("null"));
    // An optimized or skipped file whose method is neither of the two named here also gets null.
    const char* method = !result ? nullptr
                         : r.Method == MinimumBoundingRectangle ? "\"mbr\""
                         : r.Method == FrameDifferencing        ? "\"diff\""
                                                                : nullptr;
    line += std::string(", \"method\": ") + (method ? method : "null");
    line += ", \"error\": ";
    if (r.Outcome == eFileOutcome::Failed)
        line += std::string("{\"kind\": \"") + ErrorName(r.Failure) + "\", \"message\": " + JsonString(r.Reason) + "}";
    else
        line += "null";
    char time[32];
    // Seconds are rounded to three decimals: 1.23456 becomes 1.235.
    std::snprintf(time, sizeof time, "%.3f", seconds);
    line += std::string(", \"seconds\": ") + time + "}";
    return line;
}

}  // namespace zopra
