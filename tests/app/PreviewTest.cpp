// The preview and the folder listing made on other threads: a long
// animation never stops the window from answering and shows its first
// picture before the rest is decoded; a file that cannot be shown says why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cGIF.h"
#include "cReportList.h"
#include "fMain.h"
#include "ucGIFViewer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// An animation of Frames frames of Width x Height, each a gradient moved
// by one pixel, over a 256-grey palette.
std::vector<uint8_t> LongAnimation(int Frames, int Width, int Height) {
    cGIF g;
    for (int n = 1; n <= Frames; ++n) {
        g.FrameInsert(int16_t(n), Width, Height);
        g.FrameDelay(int16_t(n), 4);
        cDib& pixels = g.FrameDIBXOR(int16_t(n));
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) pixels.Row(y)[x] = uint8_t((x + y + n) & 0xFF);
    }
    g.ScreenWidth(uint16_t(Width));
    g.ScreenHeight(uint16_t(Height));
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(256);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) g.lpGlobalPalette()[4 * i + c] = uint8_t(i);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(g.SaveToStream(bytes, 1, g.FramesCount(), 0));
    return bytes;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(gifs);
        const std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\n";
        WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::unique_ptr<fMain> Open() {
        auto w = std::make_unique<fMain>(ini);
        w->Start();
        EXPECT_TRUE(Settle(*w));
        list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
        viewer = w->findChild<ucGIFViewer*>(QStringLiteral("ucGIFViewer"));
        return w;
    }
    int Row(const char* name) const {
        for (int i = 0; i < list->Rows(); ++i)
            if (list->Text(i, 0) == QLatin1String(name)) return i;
        return -1;
    }
    static QString Status(const fMain& w) { return w.findChild<QLabel*>(QStringLiteral("sbInfoPanel3"))->text(); }

    TempDir dir;
    fs::path gifs = dir / "gifs";
    fs::path ini = dir / "Zopra.ini";
    cReportList* list = nullptr;
    ucGIFViewer* viewer = nullptr;
};

// 500 frames of 800 x 600: the window answers all along (no pause of its
// event loop beyond a fraction of a second), the first picture shows before
// the animation is ready, and then it plays.
TEST_F(Preview, LongAnimationNeverStopsTheWindow) {
    WriteBytes(gifs / "long.gif", LongAnimation(500, 800, 600));
    auto w = Open();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(5);
    const qint64 asked = clock.elapsed();
    w->PreviewRow(Row("long.gif"));
    EXPECT_LT(clock.elapsed() - asked, 200);
    EXPECT_EQ(Status(*w), QStringLiteral("long.gif: loading…"));
    // The first picture, while the rest is still being decoded.
    while (w->Busy() && !viewer->ShowsStill() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(viewer->ShowsStill());
    EXPECT_TRUE(w->Busy());
    last = clock.elapsed();
    longest = 0;
    ASSERT_TRUE(Settle(*w, 120000));
    EXPECT_LT(longest, 500) << "the window's event loop stood still";
    EXPECT_TRUE(viewer->GIFLoaded());
    EXPECT_EQ(viewer->GIFFrames(), 500);
    EXPECT_EQ(Status(*w), QStringLiteral("long.gif: 800x600 [500 frame/s]"));
}

// Moving on to another file stops the preview under way: only the last
// file asked for is shown.
TEST_F(Preview, OnlyTheLastFileAskedForIsShown) {
    WriteBytes(gifs / "long.gif", LongAnimation(200, 640, 480));
    WriteBytes(gifs / "small.gif", LongAnimation(2, 10, 10));
    auto w = Open();
    w->PreviewRow(Row("long.gif"));
    w->PreviewRow(Row("small.gif"));
    ASSERT_TRUE(Settle(*w));
    EXPECT_EQ(viewer->GIFWidth(), 10);
    EXPECT_EQ(Status(*w), QStringLiteral("small.gif: 10x10 [2 frame/s]"));
}

// A file that cannot be shown says why, and a damaged one that can says
// what is wrong beside its size.
TEST_F(Preview, FilesThatCannotBeShownSayWhy) {
    std::vector<uint8_t> cut = LongAnimation(3, 20, 20);
    cut.resize(cut.size() - 30);
    WriteBytes(gifs / "cut.gif", cut);
    WriteBytes(gifs / "text.gif", {'h', 'e', 'l', 'l', 'o'});
    WriteBytes(gifs / "empty.gif", {});
    std::vector<uint8_t> header = LongAnimation(1, 4, 4);
    header.resize(13 + 3 * 256);
    WriteBytes(gifs / "header.gif", header);
    auto w = Open();
    const struct {
        const char* name;
        const char* status;
        bool shown;
    } cases[] = {
        {"text.gif", "text.gif: not a GIF file (no GIF87a or GIF89a header)", false},
        {"empty.gif", "empty.gif: the file is empty", false},
        {"header.gif", "header.gif: damaged file: the file is truncated", false},
        {"cut.gif", "cut.gif: 20x20 [3 frame/s]; damaged file: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->PreviewRow(Row(c.name));
        ASSERT_TRUE(Settle(*w));
        EXPECT_TRUE(Status(*w).startsWith(QString::fromLatin1(c.status))) << Status(*w).toStdString();
        EXPECT_EQ(viewer->GIFLoaded(), c.shown);
        EXPECT_EQ(list->RowIcon(Row(c.name)), c.shown ? cReportList::IconFileType : cReportList::IconError);
    }
}

// GIFs that appear in the folder shown (saved by another program) join
// the list, and those that go leave it, without a refresh; the other rows
// keep their ticks and results.
TEST_F(Preview, FilesThatComeAndGoJoinAndLeaveTheList) {
    WriteBytes(gifs / "a.gif", LongAnimation(1, 4, 4));
    WriteBytes(gifs / "c.gif", LongAnimation(1, 4, 4));
    auto w = Open();
    ASSERT_EQ(list->Rows(), 2);
    list->Ticked(Row("c.gif"), false);
    list->Text(Row("a.gif"), cReportList::ColOptimized, QStringLiteral("        40"));
    auto waitForRows = [&](int rows) {
        QElapsedTimer waited;
        waited.start();
        while ((list->Rows() != rows || w->Busy()) && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return list->Rows() == rows;
    };
    WriteBytes(gifs / "b.gif", LongAnimation(1, 4, 4));
    WriteBytes(gifs / "notes.txt", {'x'});
    ASSERT_TRUE(waitForRows(3));
    EXPECT_EQ(list->Text(1, 0), QStringLiteral("b.gif"));
    EXPECT_TRUE(list->Ticked(Row("b.gif")));
    EXPECT_FALSE(list->Ticked(Row("c.gif")));
    EXPECT_EQ(list->Text(Row("a.gif"), cReportList::ColOptimized), QStringLiteral("        40"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("sbInfoPanel1"))->text(), QStringLiteral("3 file/s found"));
    fs::remove(gifs / "a.gif");
    ASSERT_TRUE(waitForRows(2));
    EXPECT_EQ(Row("a.gif"), -1);
    EXPECT_FALSE(list->Ticked(Row("c.gif")));
}

}  // namespace
}  // namespace zopra::test
