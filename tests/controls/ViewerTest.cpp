// The animated GIF viewer: frame timing from delays, fitting, stepping and
// looping over real corpus files, and the widget's play states.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QSignalSpy>
#include <cstring>

#include "QtTestApp.h"
#include "cGIFViewerCore.h"
#include "mSystemColor.h"
#include "ucGIFViewer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// Delays 250, 20, 20, 15 (hundredths); 18 x 18.
constexpr const char* kGrin =
    "debian-libjs-dojo-dojox/usr/share/javascript/dojox/editor/plugins/resources/emoticons/emoticonGrin.gif";
// One frame, 389 x 241.
constexpr const char* kStill = "debian-ant-doc/usr/share/doc/ant/manual/Integration/anttool1.gif";
// Four frames, 278 x 183, each with disposal 2.
constexpr const char* kFlag = "android-gif-drawable/sample/src/main/assets/Animated-Flag-France.gif";

TEST(ViewerCore, IntervalFromDelay) {
    // As browsers show delays: 0 and 1 as 100 ms, the rest as written (the
    // delay is unsigned in the file).
    const std::pair<uint16_t, int32_t> cases[] = {{0, 100},     {1, 100},       {2, 20},
                                                 {4, 40},      {7, 70},        {250, 2500},
                                                 {7000, 70000}, {65535, 655350}};
    for (const auto& [delay, interval] : cases)
        EXPECT_EQ(cGIFViewerCore::FrameInterval(delay), interval) << delay;
}

TEST(ViewerCore, FitRectShrinksLargePicturesAndCentresAll) {
    struct Case {
        int w, h, aw, ah;
        QRect fit;
    } cases[] = {
        {400, 300, 200, 200, QRect(0, 25, 200, 150)},
        {50, 50, 200, 200, QRect(75, 75, 50, 50)},
        {300, 400, 200, 200, QRect(25, 0, 150, 200)},
        {200, 200, 200, 200, QRect(0, 0, 200, 200)},
        {1000, 1, 100, 100, QRect(0, 49, 100, 1)},
        {50, 50, 0, 100, QRect()},
    };
    for (const Case& c : cases) EXPECT_EQ(cGIFViewerCore::FitRect(c.w, c.h, c.aw, c.ah), c.fit) << c.w << "x" << c.h;
}

TEST(ViewerCore, StepsThroughTheFramesWithTheirDelaysAndLoops) {
    ZOPRA_CORPUS_FILE(file, kGrin);
    cGIFViewerCore core;
    ASSERT_TRUE(core.LoadFromFile(file));
    ASSERT_EQ(core.GIFFrames(), 4);
    ASSERT_TRUE(core.Restart(0xFFFFFF));
    const int32_t intervals[] = {2500, 200, 200, 150};
    for (int16_t k = 1; k <= 8; ++k) {
        const int16_t expected = int16_t((k - 1) % 4 + 1);
        EXPECT_EQ(core.GIFCurrentFrame(), expected);
        EXPECT_EQ(core.Tick(), expected);
        EXPECT_EQ(core.NextInterval(), intervals[expected - 1]);
    }
}

// The picture as bytes, to compare one drawing with another.
std::vector<uint8_t> Pixels(const cDib& d) { return {d.lpBits(), d.lpBits() + d.Size()}; }

TEST(ViewerCore, EveryLoopStartsFromAPlainBackground) {
    ZOPRA_CORPUS_FILE(file, kGrin);
    cGIFViewerCore core;
    ASSERT_TRUE(core.LoadFromFile(file));
    ASSERT_TRUE(core.Restart(0x00FF00));
    core.Tick();
    const auto first = Pixels(core.Picture());
    core.Tick();
    const auto second = Pixels(core.Picture());
    EXPECT_NE(first, second);
    core.Tick();
    core.Tick();
    // Frame 1 again: drawn on a fresh background, so the same as the first time.
    EXPECT_EQ(core.Tick(), 1);
    EXPECT_EQ(Pixels(core.Picture()), first);
}

TEST(ViewerCore, FailedLoadLeavesItEmpty) {
    fs::path missing = fs::temp_directory_path() / "zopra-no-such-file.gif";
    cGIFViewerCore core;
    const cStatus read = core.LoadFromFile(missing);
    EXPECT_EQ(read.Code(), eError::NoSuchFile);
    EXPECT_FALSE(core.GIFLoaded());
    EXPECT_EQ(core.Tick(), 0);
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        viewer.resize(200, 200);
        viewer.show();
    }
    ucGIFViewer viewer;
};

TEST_F(Viewer, AutoPlayStartsAnimationsButNotStills) {
    ZOPRA_CORPUS_FILE(still, kStill);
    ZOPRA_CORPUS_FILE(grin, kGrin);
    viewer.AutoPlay(true);
    ASSERT_TRUE(viewer.LoadFromFile(still));
    EXPECT_EQ(viewer.GIFFrames(), 1);
    EXPECT_FALSE(viewer.GIFIsPlaying());
    viewer.Play();
    EXPECT_FALSE(viewer.GIFIsPlaying());
    EXPECT_FALSE(viewer.GIFCurrentFrameImage().isNull());
    // 389 x 241 shrunk into 200 x 200.
    EXPECT_EQ(viewer.FitRect(), QRect(0, 38, 200, 124));

    ASSERT_TRUE(viewer.LoadFromFile(grin));
    EXPECT_TRUE(viewer.GIFIsPlaying());
    EXPECT_EQ(viewer.TimerInterval(), 1);  // the first frame comes at once
    QSignalSpy rendered(&viewer, &ucGIFViewer::GIFFrameRendered);
    ASSERT_TRUE(rendered.wait(1000));
    EXPECT_EQ(rendered.at(0).at(0).toInt(), 1);
    EXPECT_EQ(viewer.GIFCurrentFrame(), 2);
    EXPECT_EQ(viewer.TimerInterval(), 2500);
    EXPECT_EQ(viewer.FitRect(), QRect(91, 91, 18, 18));
}

TEST_F(Viewer, NextFrameWhilePausedWrapsToAFreshFirstFrame) {
    ZOPRA_CORPUS_FILE(flag, kFlag);
    viewer.AutoPlay(false);
    ASSERT_TRUE(viewer.LoadFromFile(flag));
    EXPECT_FALSE(viewer.GIFIsPlaying());
    const QImage first = viewer.GIFCurrentFrameImage();  // frame 1, drawn by the load
    EXPECT_EQ(viewer.GIFCurrentFrame(), 2);
    QSignalSpy rendered(&viewer, &ucGIFViewer::GIFFrameRendered);
    viewer.NextFrame();
    viewer.NextFrame();
    viewer.NextFrame();
    EXPECT_EQ(viewer.GIFCurrentFrame(), 1);
    viewer.NextFrame();
    ASSERT_EQ(rendered.count(), 4);
    EXPECT_EQ(rendered.at(2).at(0).toInt(), 4);
    EXPECT_EQ(rendered.at(3).at(0).toInt(), 1);
    EXPECT_EQ(viewer.GIFCurrentFrameImage(), first);
    // While playing, NextFrame does nothing.
    viewer.Play();
    const int16_t current = viewer.GIFCurrentFrame();
    viewer.NextFrame();
    EXPECT_EQ(viewer.GIFCurrentFrame(), current);
}

TEST_F(Viewer, BackColorRestartsAndKeepsThePlayState) {
    ZOPRA_CORPUS_FILE(flag, kFlag);
    viewer.AutoPlay(true);
    ASSERT_TRUE(viewer.LoadFromFile(flag));
    QSignalSpy rendered(&viewer, &ucGIFViewer::GIFFrameRendered);
    ASSERT_TRUE(rendered.wait(1000));
    ASSERT_TRUE(rendered.wait(1000));
    viewer.BackColor(0x0000FF);
    EXPECT_TRUE(viewer.GIFIsPlaying());
    EXPECT_EQ(viewer.GIFCurrentFrame(), 1);

    viewer.Pause();
    viewer.BackColor(0x00FF00);
    EXPECT_FALSE(viewer.GIFIsPlaying());
    EXPECT_EQ(viewer.GIFCurrentFrame(), 2);  // frame 1 is shown
    // Where the flag is transparent, the new colour shows.
    const QImage img = viewer.GIFCurrentFrameImage();
    bool green = false;
    for (int y = 0; y < img.height() && !green; ++y)
        for (int x = 0; x < img.width() && !green; ++x) green = img.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_TRUE(green);
}

TEST_F(Viewer, DestroyAndFailedLoadEmptyIt) {
    ZOPRA_CORPUS_FILE(flag, kFlag);
    viewer.AutoPlay(true);
    ASSERT_TRUE(viewer.LoadFromFile(flag));
    EXPECT_FALSE(viewer.LoadFromFile(fs::temp_directory_path() / "zopra-no-such-file.gif"));
    EXPECT_FALSE(viewer.GIFLoaded());
    EXPECT_FALSE(viewer.GIFIsPlaying());
    EXPECT_TRUE(viewer.GIFCurrentFrameImage().isNull());
    ASSERT_TRUE(viewer.LoadFromFile(flag));
    viewer.Destroy();
    EXPECT_EQ(viewer.GIFFrames(), 0);
    EXPECT_FALSE(viewer.GIFIsPlaying());
}

// Drawn onto a picture of Ratio device pixels to a pixel, first filled with
// a colour no control uses: what is left of it was never painted.
QImage Rendered(QWidget& W, double Ratio) {
    QImage img(W.size() * Ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(Ratio);
    img.fill(QColor(255, 0, 255));
    W.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

TEST(ViewerFrame, IsTheStylesPanelFrameAndLeavesNoPixelUnpainted) {
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        ucGIFViewer v;
        v.resize(60, 40);
        v.BackColor(0xFFFFFF);
        v.BorderStyle(1);
        // The panes beside it: the style's sunken panel.
        QFrame pane;
        pane.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        pane.resize(v.size());
        const QImage got = Rendered(v, ratio), want = Rendered(pane, ratio);
        const int band = int(pane.frameWidth() * ratio);
        int unpainted = 0, unlike = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                if (got.pixel(x, y) == qRgb(255, 0, 255)) ++unpainted;
                const bool inBand = x < band || y < band || x >= got.width() - band || y >= got.height() - band;
                // The pane paints its frame; where it leaves the band, the
                // viewer fills it.
                if (inBand && want.pixel(x, y) != qRgb(255, 0, 255) && got.pixel(x, y) != want.pixel(x, y)) ++unlike;
            }
        EXPECT_EQ(unpainted, 0);
        EXPECT_EQ(unlike, 0);
        // Without a frame the picture's background reaches the edges.
        v.BorderStyle(0);
        EXPECT_EQ(Rendered(v, ratio).pixel(0, 0), qRgb(255, 255, 255));
    }
}

TEST(SystemColor, ReferencesAndValues) {
    QPalette pal;
    pal.setColor(QPalette::Base, QColor(1, 2, 3));
    pal.setColor(QPalette::Button, QColor(4, 5, 6));
    EXPECT_EQ(TranslateColor(kSysWindow, pal), QColor(1, 2, 3));
    EXPECT_EQ(TranslateColor(kSysButtonFace, pal), QColor(4, 5, 6));
    EXPECT_EQ(TranslateColor(0x302010, pal), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(ColorToRGB(QColor(0x10, 0x20, 0x30)), 0x302010);
}

}  // namespace
}  // namespace zopra::test
