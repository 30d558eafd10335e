// zopra_same: whether two GIFs play the same, as the optimizer's check of
// a result against its original finds it.
#include "GIFOutline.h"
#include "ZopraInternal.h"
#include "cGIFPlayer.h"

namespace zopra::lib {

namespace {

// ZOPRA_OK when the bytes read as a GIF without damage, within the limits
// of a read; otherwise why not.
zopra_error Readable(std::span<const uint8_t> Bytes) {
    if (Bytes.empty()) return ZOPRA_ERR_EMPTY_FILE;
    cGIFOutline outline;
    if (const cStatus read = ReadGIFOutline(Bytes, outline); !read) return ToC(read.Code());
    return ToC(outline.Document.Damage().Code);
}

}  // namespace

}  // namespace zopra::lib

using namespace zopra;

extern "C" {

zopra_error zopra_same(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, int* same) {
    if (!same || (!a && a_size > 0) || (!b && b_size > 0)) return ZOPRA_ERR_INVALID_ARGUMENT;
    return lib::Guard([&] {
        const std::span<const uint8_t> first(a, a_size), second(b, b_size);
        // A damaged file plays differently in different browsers: no
        // answer holds for all of them.
        for (const auto bytes : {first, second})
            if (const zopra_error readable = lib::Readable(bytes); readable != ZOPRA_OK) return readable;
        const cPlaybackComparison c = ComparePlaybackOfFiles(first, second);
        if (c.Result == cPlaybackComparison::eResult::TooLarge) return ZOPRA_ERR_TOO_LARGE_TO_VERIFY;
        *same = c.Result == cPlaybackComparison::eResult::Same ? 1 : 0;
        return ZOPRA_OK;
    });
}

}  // extern "C"
