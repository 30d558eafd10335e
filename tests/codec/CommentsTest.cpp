// Comment extensions taken out of a stream and written into another: the
// same texts, each before the image it came before, or at the end.
#include <gtest/gtest.h>

#include "GIFComments.h"
#include "GifTestUtil.h"
#include "cGIF.h"

namespace zopra {
namespace {

using test::GifBuilder;

const std::vector<test::Rgb> kFour{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

struct cSeen {
    int32_t before;
    std::string text;
    bool operator==(const cSeen&) const = default;
};

std::vector<cSeen> Seen(std::span<const uint8_t> Bytes) {
    std::vector<cSeen> seen;
    for (const auto& c : ReadGIFComments(Bytes).Comments) seen.push_back({c.BeforeImage, c.Text});
    return seen;
}

// A stream of Images images of one pixel each, as the writer makes it.
std::vector<uint8_t> Plain(int Images) {
    GifBuilder b;
    b.Screen(1, 1, kFour);
    const uint8_t px[] = {1};
    for (int i = 0; i < Images; ++i) b.Gce(0, 10, 0).Image(0, 0, 1, 1, px);
    return b.Trailer().bytes;
}

TEST(Comments, GoBackBeforeTheirImagesOrAtTheEnd) {
    const std::string longText(600, 'c');  // three sub-blocks
    GifBuilder b;
    const uint8_t px[] = {1};
    b.Screen(1, 1, kFour).Comment("credits").Gce(0, 10, 0).Image(0, 0, 1, 1, px);
    b.Gce(0, 10, 0).Comment(longText).Image(0, 0, 1, 1, px).Comment("licence").Trailer();
    const cGIFComments comments = ReadGIFComments(b.bytes);
    const std::vector<cSeen> found{{1, "credits"}, {2, longText}, {3, "licence"}};
    ASSERT_EQ(Seen(b.bytes), found);
    EXPECT_EQ(comments.Images, 2);
    struct Case {
        int images;
        std::vector<cSeen> expected;
    };
    const Case cases[] = {
        // As many images: each before its own (ahead of its control block).
        {2, found},
        // Other images: all at the end, in order.
        {1, {{2, "credits"}, {2, longText}, {2, "licence"}}},
        {3, {{4, "credits"}, {4, longText}, {4, "licence"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images);
        const std::vector<uint8_t> plain = Plain(c.images);
        const std::vector<uint8_t> with = WithComments(plain, comments);
        EXPECT_EQ(Seen(with), c.expected);
        EXPECT_EQ(with.size(), plain.size() + comments.Bytes());
        // The pictures and their timing are those of the stream without them.
        cGIF a, d;
        ASSERT_TRUE(a.LoadFromStream(plain));
        ASSERT_TRUE(d.LoadFromStream(with));
        EXPECT_FALSE(d.IsDamaged()) << d.DamageReason();
        ASSERT_EQ(d.FramesCount(), a.FramesCount());
        for (int16_t n = 1; n <= a.FramesCount(); ++n) EXPECT_EQ(d.FrameDelay(n), 10);
    }
    // Nothing to add, or a stream that is no GIF: given back as it is.
    EXPECT_EQ(WithComments(Plain(2), cGIFComments{}), Plain(2));
    const std::vector<uint8_t> junk{'n', 'o', 't'};
    EXPECT_EQ(WithComments(junk, comments), junk);
}

}  // namespace
}  // namespace zopra
