#include "GIFComments.h"

#include <algorithm>
#include <cstdint>

#include "GIFFormat.h"

namespace zopra {

using namespace gif;

namespace {

// Walks the blocks of a GIF stream: OnComment for each comment's text and
// where its extension begins and ends,
// OnImage with the offset where each image's blocks begin (its graphic
// control extension when one comes right before it), OnEnd with the offset
// of the trailer (or the end). False when the stream is no GIF or its
// blocks run past its end.
template <class tComment, class tImage, class tEnd>
bool Walk(std::span<const uint8_t> s, tComment&& OnComment, tImage&& OnImage, tEnd&& OnEnd) {
    if (s.size() < kHeaderSize + 7 || s[0] != 'G' || s[1] != 'I' || s[2] != 'F') return false;
    size_t at = kHeaderSize + 7;
    const uint8_t packed = s[kHeaderSize + 4];
    if (packed & 0x80) at += size_t(3) * size_t(2 << (packed & 7));
    // Skips a chain of sub-blocks from at; false past the end.
    auto subBlocks = [&](std::string* Text) {
        for (;;) {
            if (at >= s.size()) return false;
            const size_t n = s[at++];
            if (n == 0) return true;
            if (s.size() - at < n) return false;
            if (Text) Text->append(reinterpret_cast<const char*>(s.data() + at), n);
            at += n;
        }
    };
    // Where the graphic control extension right before the next image began.
    size_t control = SIZE_MAX;
    while (at < s.size()) {
        const size_t start = at;
        const uint8_t b = s[at++];
        if (b == kTrailer) {
            OnEnd(start);
            return true;
        }
        if (b == kExtensionIntroducer) {
            if (at >= s.size()) return false;
            const uint8_t label = s[at++];
            std::string text;
            if (!subBlocks(label == kLabelComment ? &text : nullptr)) return false;
            if (label == kLabelComment) OnComment(std::move(text), start, at);
            control = label == kLabelGraphicControl ? start : SIZE_MAX;
            continue;
        }
        if (b != kImageSeparator || s.size() - at < size_t(kImageDescriptorSize)) return false;
        OnImage(control == SIZE_MAX ? start : control);
        control = SIZE_MAX;
        const uint8_t flags = s[at + 8];
        at += kImageDescriptorSize;
        if (flags & 0x80) at += size_t(3) * size_t(2 << (flags & 7));
        ++at;  // LZW minimum code size
        if (!subBlocks(nullptr)) return false;
    }
    OnEnd(s.size());
    return true;
}

void AppendComment(std::vector<uint8_t>& Out, const std::string& Text) {
    Out.push_back(kExtensionIntroducer);
    Out.push_back(kLabelComment);
    for (size_t i = 0; i < Text.size(); i += 255) {
        const size_t n = std::min<size_t>(255, Text.size() - i);
        Out.push_back(uint8_t(n));
        Out.insert(Out.end(), Text.begin() + std::ptrdiff_t(i), Text.begin() + std::ptrdiff_t(i + n));
    }
    Out.push_back(0);
}

}  // namespace

uint64_t cGIFComments::Bytes() const noexcept {
    uint64_t total = 0;
    for (const cComment& c : Comments) total += 3 + c.Text.size() + (c.Text.size() + 254) / 255;
    return total;
}

cGIFComments ReadGIFComments(std::span<const uint8_t> Stream) {
    cGIFComments c;
    int32_t images = 0;
    // A stream cut short keeps the comments found before its end.
    Walk(
        Stream, [&](std::string Text, size_t, size_t) { c.Comments.push_back({images + 1, std::move(Text)}); },
        [&](size_t) { ++images; }, [](size_t) {});
    c.Images = images;
    return c;
}

std::vector<uint8_t> WithComments(std::span<const uint8_t> Stream, const cGIFComments& Comments) {
    std::vector<size_t> starts;
    size_t end = 0;
    if (Comments.Empty() ||
        !Walk(Stream, [](std::string, size_t, size_t) {}, [&](size_t At) { starts.push_back(At); },
              [&](size_t At) { end = At; }))
        return {Stream.begin(), Stream.end()};
    const bool sameImages = starts.size() == size_t(Comments.Images);
    std::vector<uint8_t> out;
    out.reserve(Stream.size() + Comments.Bytes());
    size_t copied = 0;
    auto copyTo = [&](size_t At) {
        out.insert(out.end(), Stream.begin() + std::ptrdiff_t(copied), Stream.begin() + std::ptrdiff_t(At));
        copied = At;
    };
    for (size_t image = 0; image < starts.size() && sameImages; ++image) {
        copyTo(starts[image]);
        for (const auto& c : Comments.Comments)
            if (c.BeforeImage == int32_t(image + 1)) AppendComment(out, c.Text);
    }
    copyTo(end);
    for (const auto& c : Comments.Comments)
        if (!sameImages || c.BeforeImage > int32_t(starts.size())) AppendComment(out, c.Text);
    copyTo(Stream.size());
    return out;
}

std::vector<uint8_t> WithoutComments(std::span<const uint8_t> Stream) {
    std::vector<std::pair<size_t, size_t>> cut;
    if (!Walk(Stream, [&](std::string, size_t Start, size_t End) { cut.emplace_back(Start, End); }, [](size_t) {},
              [](size_t) {}) ||
        cut.empty())
        return {Stream.begin(), Stream.end()};
    std::vector<uint8_t> out;
    out.reserve(Stream.size());
    size_t copied = 0;
    for (const auto& [start, end] : cut) {
        out.insert(out.end(), Stream.begin() + std::ptrdiff_t(copied), Stream.begin() + std::ptrdiff_t(start));
        copied = end;
    }
    out.insert(out.end(), Stream.begin() + std::ptrdiff_t(copied), Stream.end());
    return out;
}

}  // namespace zopra
