// A document copied in memory stands for one decoded again from its file:
// the pipeline makes the same bytes of either.
#include <gtest/gtest.h>

#include "CopyDocument.h"
#include "../oracle/Corpus.h"
#include "EngineTestUtil.h"
#include "mGIFOptimizer.h"

namespace zopra {
namespace {

// Optimizes a document and returns its bytes (empty when it cannot be saved).
std::vector<uint8_t> Optimized(cGIF& g, eMethod method) {
    cProgress progress;
    OptimizeDocument(g, {.Method = method}, progress);
    std::vector<uint8_t> bytes;
    g.SaveToStream(bytes, 1, g.FramesCount(), 0);
    return bytes;
}

void ExpectCopyActsLikeFile(const std::vector<uint8_t>& file, const std::string& name,
                            std::vector<eMethod> methods = {MinimumBoundingRectangle, FrameDifferencing}) {
    SCOPED_TRACE(name);
    cGIF source, decoded;
    if (!source.LoadFromStream(file) || source.IsDamaged()) return;
    decoded.LoadFromStream(file);
    cGIF copy;
    CopyDocument(source, copy);
    std::vector<uint8_t> a, b;
    EXPECT_EQ(bool(source.SaveToStream(a, 1, source.FramesCount(), 0)), bool(copy.SaveToStream(b, 1, copy.FramesCount(), 0)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(source.FrameCommentCount(1) + source.TrailingCommentCount(), copy.FrameCommentCount(1) + copy.TrailingCommentCount());
    for (const eMethod method : methods) {
        cGIF again;
        CopyDocument(source, again);
        cGIF fresh;
        fresh.LoadFromStream(file);
        EXPECT_EQ(Optimized(again, method), Optimized(fresh, method)) << "method " << method;
    }
}

TEST(CopyDocument, CraftedAnimations) {
    test::GifPlan s = test::Shrinkable();
    s.Loops = 7;
    s.Frames[1].Transparent = 3;
    s.Frames[2].Disposal = 2;
    s.Frames[3].Delay = 0;
    s.Frames[3].UserInput = true;
    s.Frames[2].Interlaced = true;
    s.Frames[1].LocalColors = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x111111, 0x222222, 0x333333};
    s.Frames[1].LocalSorted = true;
    s.Sorted = true;
    ExpectCopyActsLikeFile(test::Encode(s), "shrinkable");
    s.LoopApplication = eLoopApplication::AnimExts;
    s.ColorProfile = {9, 8, 7};
    ExpectCopyActsLikeFile(test::Encode(s), "with ANIMEXTS1.0 and a colour profile");
    s.LoopExtension = false;
    s.ColorProfile.clear();
    s.Frames.resize(1);
    ExpectCopyActsLikeFile(test::Encode(s), "still");
    // Saved as 87a only while the copy remembers the version.
    s.Version = eGIFVersion::GIF87a;
    s.Frames[0].Delay = 0;
    s.Frames[0].Transparent = -1;
    s.Frames[0].Disposal = 0;
    s.Frames[0].UserInput = false;
    const std::vector<uint8_t> file87a = test::Encode(s);
    ASSERT_EQ(std::string(file87a.begin(), file87a.begin() + 6), "GIF87a");
    ExpectCopyActsLikeFile(file87a, "87a");
}

TEST(CopyDocument, CorpusFiles) {
    // The files that decode without errors.
    std::vector<std::filesystem::path> files;
    for (const corpus::File& f : corpus::Files())
        if (f.decodesOk == "yes") files.push_back(f.path);
    if (files.empty()) ZOPRA_NEED_SHARED("no corpus (ZOPRA_SHARED_DIR)");
    // One method per file, taking turns.
    for (size_t i = 0; i < files.size(); ++i)
        ExpectCopyActsLikeFile(test::ReadBytes(files[i]), files[i].string(), {MethodFromValue(int(i % 2))});
}

}  // namespace
}  // namespace zopra
