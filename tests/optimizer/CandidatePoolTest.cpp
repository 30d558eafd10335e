// The candidates of one file's decision: their order (size, then the order
// they were made in, places reserved for later ones included), what is kept
// within a memory limit, and the file's comments written into each.
#include <gtest/gtest.h>

#include <string>

#include "OptimizerTestUtil.h"
#include "cCandidatePool.h"

namespace zopra::test {
namespace {

// The ordering tests look only at sizes, so the content is mere filler.
std::vector<uint8_t> Bytes(size_t Size, uint8_t Fill = 0) { return std::vector<uint8_t>(Size, Fill); }

// The candidates as "size/order", in the pool's order.
std::vector<std::string> Listed(cCandidatePool& Pool) {
    // Lists the items as they stand, without sorting, so the order seen is the pool's own. A
    // trailing r marks a rebuilt candidate.
    std::vector<std::string> out;
    for (const cCandidate& c : Pool.Items())
        out.push_back(std::to_string(c.Bytes.size()) + "/" + std::to_string(c.Order) + (c.Rebuilt ? "r" : ""));
    return out;
}

TEST(CandidatePool, SortsBySizeThenByTheOrderMadeWithReservedPlaces) {
    cCandidatePool pool{cGIFComments{}};
    pool.Add(Bytes(30), 0, false);              // order 0
    // Reserving takes the next two orders at once, so the Add that follows gets 3 even though both
    // places are still empty.
    const size_t first = pool.Reserve(2);       // orders 1 and 2
    pool.Add(Bytes(20), 1, false);              // order 3
    // The reserved places are filled late and in reverse. The tie at 20 bytes must still go to
    // order 2 before order 3, because the reserved order counts and not the time of adding.
    pool.AddAt(first + 1, Bytes(20), 1, true);  // order 2
    pool.AddAt(first, Bytes(30), 0, false);     // order 1
    EXPECT_EQ(first, 1u);
    pool.Sort();
    EXPECT_EQ(Listed(pool), (std::vector<std::string>{"20/2r", "20/3", "30/0", "30/1"}));
}

TEST(CandidatePool, KeepSmallestWithinTheLimit) {
    struct cCase {
        const char* Name;
        std::vector<std::pair<size_t, bool>> Made;  // size, rebuilt
        uint64_t KeepBytes;
        // An own candidate is one that is not rebuilt.
        bool KeepOwn;
        std::vector<std::string> Kept;
    };
    // The limit is inclusive: 10 + 20 + 30 = 60 fits a limit of 60, and the 50 goes. KeepOwn may
    // exceed it: 10 + 20 already fill a limit of 30, yet the own candidate of 30 stays as well.
    const cCase cases[] = {
        {"the smallest stays even past the limit", {{50, false}, {40, false}}, 10, false, {"40/1"}},
        {"as many as the limit holds, smallest first",
         {{30, false}, {10, false}, {20, false}, {50, false}}, 60, false, {"10/1", "20/2", "30/0"}},
        {"a single candidate is left alone", {{90, true}}, 1, true, {"90/0r"}},
        {"a rebuilt smallest keeps the smallest own one beside it",
         {{30, false}, {10, true}, {20, true}, {40, false}}, 30, true, {"10/1r", "20/2r", "30/0"}},
        {"without KeepOwn the own one goes", {{30, false}, {10, true}, {20, true}}, 30, false, {"10/1r", "20/2r"}},
        {"an own one already kept is not doubled", {{20, false}, {10, true}}, 30, true, {"10/1r", "20/0"}},
        {"an own smallest needs nothing more", {{10, false}, {20, true}, {30, false}}, 10, true, {"10/0"}},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cCandidatePool pool{cGIFComments{}};
        for (const auto& [size, rebuilt] : c.Made) pool.Add(Bytes(size), 0, rebuilt);
        // Sort is not called, so KeepSmallest itself has to leave the candidates in order.
        pool.KeepSmallest(c.KeepBytes, c.KeepOwn);
        EXPECT_EQ(Listed(pool), c.Kept);
    }
}

TEST(CandidatePool, WritesTheFileCommentsIntoEachCandidate) {
    cGIF gif;
    Build(gif, 2, 1, DistinctColors(4), {{.W = 2, .H = 1, .Pixels = {1, 2}}});
    std::vector<uint8_t> plain;
    ASSERT_TRUE(gif.SaveToStream(plain, 1, gif.FramesCount(), 0));
    cGIFComments comments;
    comments.Comments.push_back({1, "made by hand"});
    comments.Images = 1;
    const std::vector<uint8_t> withComments = WithComments(plain, comments);
    // Without a real difference in size, the comparisons below would pass even if no comment were
    // written.
    ASSERT_GT(withComments.size(), plain.size());

    cCandidatePool carried(comments);
    carried.Add(plain, 0, false);
    // Filling a reserved place must write the comments just as Add does.
    carried.AddAt(carried.Reserve(1), plain, 0, false);
    for (const cCandidate& c : carried.Items()) EXPECT_EQ(c.Bytes, withComments);

    // A pool without comments must keep the bytes unchanged, which the size checks in the other
    // tests rely on.
    cCandidatePool bare{cGIFComments{}};
    bare.Add(plain, 0, false);
    EXPECT_EQ(bare.Items().front().Bytes, plain);
}

}  // namespace
}  // namespace zopra::test
