// The progress bar: its filled length, when a Value change repaints, Max
// limits and the swap of its sides with the orientation.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QtTestApp.h"
#include "ucProgress.h"

namespace zopra::test {
namespace {

TEST(Progress, BarLengthTruncatesAndNeverOverflows) {
    struct Case {
        int32_t inner, value, max, length;
    } cases[] = {
        {120, 0, 1000, 0},   {120, 8, 1000, 0},       {120, 9, 1000, 1},     {120, 1000, 1000, 120},
        {120, 2000, 1000, 240}, {120, -5, 100, -6},   {120, 50, 0, 6000},
        // Inner * Value beyond 32 bits.
        {2000, 2000000000, 2000000000, 2000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ucProgress::BarLength(c.inner, c.value, c.max), c.length)
            << c.inner << " " << c.value << "/" << c.max;
}

TEST(Progress, RepaintsOnlyWhenTheFilledLengthChanges) {
    ucProgress bar;
    bar.BorderStyle(0);
    bar.resize(120, 12);
    bar.Max(1000);
    bar.Value(0);
    const int32_t before = bar.ValueRepaints();
    for (int32_t v = 0; v <= 8; ++v) bar.Value(v);
    EXPECT_EQ(bar.ValueRepaints(), before);
    EXPECT_EQ(bar.BarRect().width(), 0);
    bar.Value(9);
    EXPECT_EQ(bar.ValueRepaints(), before + 1);
    EXPECT_EQ(bar.BarRect(), QRect(0, 0, 1, 12));
    EXPECT_EQ(bar.RestRect(), QRect(1, 0, 119, 12));
    // Beyond Max the bar is cut at the edge, below 0 it is empty.
    bar.Value(5000);
    EXPECT_EQ(bar.BarRect().width(), 120);
    bar.Value(-3);
    EXPECT_TRUE(bar.BarRect().isEmpty());
    EXPECT_EQ(bar.RestRect().width(), 120);
}

TEST(Progress, MaxOfZeroOrLessIsOne) {
    ucProgress bar;
    for (int32_t m : {0, -5}) {
        bar.Max(m);
        EXPECT_EQ(bar.Max(), 1);
    }
    bar.Max(7);
    EXPECT_EQ(bar.Max(), 7);
}

TEST(Progress, VerticalBarSwapsItsSidesAndFillsFromTheBottom) {
    ucProgress bar;
    bar.BorderStyle(0);
    bar.setGeometry(10, 20, 120, 12);
    bar.Orientation(1);
    EXPECT_EQ(bar.geometry(), QRect(10, 20, 12, 120));
    bar.Max(4);
    bar.Value(1);
    EXPECT_EQ(bar.BarRect(), QRect(0, 90, 12, 30));
    EXPECT_EQ(bar.RestRect(), QRect(0, 0, 12, 90));
    // Setting the same orientation again changes nothing.
    bar.Orientation(1);
    EXPECT_EQ(bar.size(), QSize(12, 120));
}

TEST(Progress, BorderNarrowsTheBar) {
    ucProgress bar;
    bar.resize(120, 12);
    bar.Max(100);
    bar.BorderStyle(1);
    bar.Value(100);
    EXPECT_EQ(bar.BarRect(), QRect(1, 1, 118, 10));
    bar.BorderStyle(7);  // not a style: nothing changes
    EXPECT_EQ(bar.BorderStyle(), 1);
}

// The plain border is its band drawn whole at any scale, with the bar and
// the rest inside it: no pixel of the control is left unpainted.
TEST(Progress, BorderBandIsWholeAtEveryScale) {
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        ucProgress bar;
        bar.resize(50, 12);
        bar.BorderStyle(1);
        bar.Max(10);
        bar.Value(4);
        QImage img(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        img.fill(QColor(255, 0, 255));
        bar.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRgb dark = bar.palette().color(QPalette::Dark).rgb();
        const int band = int(ratio);
        int unpainted = 0, offBand = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (img.pixel(x, y) == qRgb(255, 0, 255)) ++unpainted;
                const bool inBand = x < band || y < band || x >= img.width() - band || y >= img.height() - band;
                if (inBand && img.pixel(x, y) != dark) ++offBand;
            }
        EXPECT_EQ(unpainted, 0);
        EXPECT_EQ(offBand, 0);
    }
}

}  // namespace
}  // namespace zopra::test
