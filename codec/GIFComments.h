// The comment extensions of a GIF file, kept apart from its document: they
// do not change how a file plays, so every way of rewriting the file (each
// optimization method, the animation rebuilt from its pictures) makes its
// bytes without them, and the comments are put back into the bytes chosen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zopra {

struct cGIFComments {
    struct cComment {
        // The image the comment comes before (1 for the first); one past
        // the last image for a comment after it.
        int32_t BeforeImage = 1;
        std::string Text;
    };
    std::vector<cComment> Comments;
    // How many images the file holds.
    int32_t Images = 0;

    bool Empty() const noexcept { return Comments.empty(); }
    // The bytes the comments take as extensions, their text cut into
    // sub-blocks of 255 bytes.
    uint64_t Bytes() const noexcept;
};

// The comments of a GIF stream, in their order, found by a walk over its
// blocks that decodes nothing. Bytes that are no GIF have none.
cGIFComments ReadGIFComments(std::span<const uint8_t> Stream);

// Stream with the comments written into it: when Stream holds as many
// images as the comments' file, each comment goes before the image it came
// before (ahead of that image's graphic control extension); otherwise, and
// for comments after the last image, they go before the trailer, in their
// order. Stream must be a well-formed GIF stream (as the writer makes it);
// one that is not is given back as it is.
std::vector<uint8_t> WithComments(std::span<const uint8_t> Stream, const cGIFComments& Comments);

// Stream with its comment extensions taken out and every other byte as it
// was; a stream that is not well-formed is given back as it is.
std::vector<uint8_t> WithoutComments(std::span<const uint8_t> Stream);

}  // namespace zopra
