// The main window's layout: the places of its parts and the limits of the
// splitter bars.
#include <gtest/gtest.h>

#include "cMainLayout.h"

namespace zopra::test {
namespace {

cLayoutInput Input(int w, int h, int splitterLeft, int splitterTop, bool normal = true) {
    cLayoutInput in;
    in.W = w;
    in.H = h;
    in.S = 20;
    in.SplitterH = QRect(splitterLeft, 0, 6, 449);
    in.SplitterV = QRect(0, splitterTop, 194, 6);
    in.Normal = normal;
    return in;
}

TEST(Layout, PlacesThePartsAroundTheBars) {
    const cLayout l = cMainLayout::Compute(Input(548, 449, 194, 275));
    EXPECT_EQ(*l.SplitterH, QRect(194, 0, 6, 426));
    EXPECT_EQ(*l.SplitterV, QRect(0, 275, 194, 6));
    EXPECT_EQ(*l.Tree, QRect(0, 0, 194, 275));
    EXPECT_EQ(*l.Viewer, QRect(0, 281, 194, 449 - 20 - 6 - 275 - 4));
    EXPECT_EQ(*l.Report, QRect(199, -1, 548 - 200 + 2, 449 - 20 - 230));
    EXPECT_EQ(*l.Options, QRect(200, 198, 348, cMainLayout::kOptionsHeight));
    EXPECT_EQ(l.xMin, 75);
    EXPECT_EQ(l.xMax, 548 - 75);
    EXPECT_EQ(l.yMin, 75);
    EXPECT_EQ(l.yMax, 449 - 20 - 75);
}

TEST(Layout, BarsArePulledBackOnlyInTheNormalState) {
    struct Case {
        int w, h, left, top;
        bool normal;
        int expectLeft, expectTop;
    } cases[] = {
        {400, 300, 350, 250, true, 325, 205},    // shrunk below both bars
        {400, 300, 350, 250, false, 350, 250},   // maximized or minimized: left alone
        {400, 300, 100, 100, true, 100, 100},    // within the limits
        {100, 100, 120, 120, true, 75, 75},      // tiny window: the limits meet at 75
    };
    for (const Case& c : cases) {
        const cLayout l = cMainLayout::Compute(Input(c.w, c.h, c.left, c.top, c.normal));
        ASSERT_TRUE(l.SplitterH) << c.w;
        EXPECT_EQ(l.SplitterH->left(), c.expectLeft) << c.w << "x" << c.h;
        EXPECT_EQ(l.SplitterV->top(), c.expectTop) << c.w << "x" << c.h;
        // The tree and the horizontal bar follow the vertical bar.
        EXPECT_EQ(l.Tree->width(), c.expectLeft);
        EXPECT_EQ(l.SplitterV->width(), c.expectLeft);
    }
}

TEST(Layout, PartsThatWouldHaveNegativeSizesKeepTheirPlaces) {
    const cLayout l = cMainLayout::Compute(Input(150, 22, 100, 40, false));
    EXPECT_FALSE(l.SplitterH.has_value());  // height 22 - 20 - 3 < 0
    EXPECT_FALSE(l.Viewer.has_value());
    EXPECT_FALSE(l.Report.has_value());
    EXPECT_TRUE(l.Tree.has_value());
}

}  // namespace
}  // namespace zopra::test
