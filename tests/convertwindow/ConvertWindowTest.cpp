// The video converter window and its canvas, driven offscreen: loading,
// the info panel and range boxes, saving with a picked transparent colour,
// the batch, files that are not videos, cancelling, and the canvas's
// layout and picture coordinates.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>

#include "../WindowChecks.h"
#include "VideoMaker.h"
#include "VideoTiming.h"
#include "cConvertPreview.h"
#include "cGIF.h"
#include "cTile.h"
#include "fConvert.h"
#include "mDither8bpp.h"
#include "mDialogFile.h"
#include "mVideoBatch.h"
#include "ucCanvas.h"
#include "ucUpDownBox.h"

namespace zopra {
namespace {

using test::HalftoneIndex;
using test::MakeVideo;
using test::TempDir;
using test::VideoRecipe;

// Each byte of these three colours is a multiple of 0x33, a level of the 6 x 6 x 6 colour cube
// with its 216 entries. Keep to such values when changing them: the halftone tests expect the
// palette index of the exact colour, and the adaptive test expects exactly three colours.
constexpr uint32_t kBack = 0x333399;    // every frame's background
constexpr uint32_t kSquare = 0xCC6600;  // a 4 x 4 square moving right
constexpr uint32_t kMark = 0x00FF00;    // one pixel at (1, 1) of the first frame only

// 32 x 24: the background, the square at (8 + i, 8), and a mark on frame 0.
void Clip(int Index, uint8_t* Bgra, int Stride, int Width, int Height) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint32_t c = kBack;
            // With 0-based Index i the square covers x from 8 + i to 11 + i and y from 8 to 11.
            // The tests count frames from 1, so frame 4 has index 3 and its square covers x 11 to
            // 14.
            if (x >= 8 + Index && x < 12 + Index && y >= 8 && y < 12) c = kSquare;
            if (Index == 0 && x == 1 && y == 1) c = kMark;
            uint8_t* p = Bgra + y * Stride + x * 4;
            // The colour is 0xRRGGBB, so its lowest byte is blue and goes first in the BGRA pixel.
            // For the square 0xCC6600 the bytes written are 00, 66, CC and an opaque 255.
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
            p[3] = 255;
        }
}

// Every clip of these tests comes from here: 32 x 24 pixels, 25 frames a second, painted by Clip.
// Tests that need another rate change Fps on the returned recipe before making the video.
VideoRecipe ClipRecipe(const std::string& Container, const std::string& Codec, int Frames = 10) {
    return VideoRecipe{Container, Codec, 32, 24, 25, Frames, Clip, {}, 0};
}

// The window with the user's answers given by the test.
class TestConvert : public fConvert {
public:
    // The answers are queues, taken from the front, one for each question. A queue that has run
    // out answers with a null string, as a cancelled dialog does, so a question a test did not
    // plan for cannot block on a real dialog.
    std::deque<QString> openPaths;
    std::deque<QString> savePaths;
    QStringList messages;
    // Handed out for every colour question until it is changed. Left unset, AskColor answers
    // without a colour.
    std::optional<QColor> color;
    // Counts the requests for a save name, so that a test can show that a refused save never got
    // as far as asking.
    int saveAsks = 0;
    // Before a batch: the questions asked, the answers (Start once they
    // run out) and the output folders chosen.
    QStringList batchQuestions;
    std::deque<eBatchAnswer> batchAnswers;
    std::deque<QString> folders;

protected:
    QString AskOpenPath() override { return Take(openPaths); }
    QString AskSavePath() override {
        ++saveAsks;
        return Take(savePaths);
    }
    void ShowMessage(const QString& Text) override { messages << Text; }
    std::optional<QColor> AskColor(const QColor&) override { return color; }
    // Replacing is always agreed to, so tests can save to the same name again and again, as the
    // timing test does with clip.gif.
    bool AskReplace(const QString&) override { return true; }
    eBatchAnswer AskBatch(const QString& Question) override {
        batchQuestions << Question;
        // Most batch tests leave the queue empty and so start at once. The question is recorded
        // before this, so it is counted even then.
        if (batchAnswers.empty()) return eBatchAnswer::Start;
        const eBatchAnswer a = batchAnswers.front();
        batchAnswers.pop_front();
        return a;
    }
    QString AskFolder(const QString&) override { return Take(folders); }

private:
    static QString Take(std::deque<QString>& q) {
        if (q.empty()) return {};
        // The string is copied out before pop_front destroys the element that front refers to.
        QString s = q.front();
        q.pop_front();
        return s;
    }
};

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The timing of Frames frames at Fps frames a second.
test::ClipTimes EvenTimes(int Fps, int Frames) {
    // Times are in milliseconds and kept as fractions, so no rounding error builds up. At 15
    // frames a second, 12 frames start at 0, 66.67, 133.33 and so on, and end at 800.
    test::ClipTimes times;
    for (int i = 0; i < Frames; ++i) times.StartsMs.push_back(i * 1000.0 / Fps);
    times.EndMs = Frames * 1000.0 / Fps;
    return times;
}

}  // namespace

// Each private slot is one test, run by Qt Test in the order written here. A test makes its videos
// in temporary folders, presses the window's real buttons, found by object name, and waits for
// JobsFinished where a worker is involved. Tests build their own windows and folders; what they
// share is the folders the converter remembers for the session, which the test on dialogs clears
// before and after itself.
class ConvertWindowTest : public QObject {
    Q_OBJECT

private:
    template <class T>
    static T* Child(QWidget* w, const char* name) {
        // The search covers all descendants, so controls inside nested layouts and group boxes are
        // found too. The object names are therefore part of what these tests rely on.
        T* c = w->findChild<T*>(name);
        // A renamed or missing control ends the whole run with its name, where returning null
        // would crash at the caller without saying which control was meant.
        if (!c) qFatal("no control %s", name);
        return c;
    }
    static QString Text(QWidget* w, const char* name) { return Child<QLabel>(w, name)->text(); }

    // Clicks "&Load" and waits for the read to end.
    static bool Load(TestConvert& w, const std::filesystem::path& file) {
        w.openPaths.push_back(Q(file));
        // The spy exists before the click, so a read that ends during the click is still counted.
        // The count is tested first below because wait looks for a further signal and would
        // otherwise sit out its 60 seconds.
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdLoad")->click();
        // True means only that the job ended, not that the video was loaded. A file that cannot be
        // read also gives true, so callers look at messages or at the document as well.
        return done.count() > 0 || done.wait(60000);
    }

    // The canvas point over picture pixel (x, y).
    static QPoint CanvasPoint(ucCanvas* canvas, int x, int y) {
        // The picture offset is added to the canvas's own offset without scaling, so this holds at
        // zoom 1 only.
        return {canvas->View().CanvasX() + x, canvas->View().CanvasY() + y};
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class. Nearly all clips here use ffv1,
        // which is lossless, so that exact pixel colours can be compared after decoding.
        if (!test::HasEncoder("ffv1")) QSKIP("this FFmpeg has no ffv1 encoder");
    }

    void LoadShowsTheClipAndUnlocksItsControls_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("name");
        QTest::newRow("avi") << "avi" << "ffv1" << "clip.avi";
        // The upper case extension checks that the name's case does not matter. MPEG-4 is lossy,
        // so the test that uses this row compares sizes, counts and delays but no pixel colours.
        QTest::newRow("mp4") << "mp4" << "mpeg4" << "clip.MP4";
    }

    void LoadShowsTheClipAndUnlocksItsControls() {
        QFETCH(QString, container);
        QFETCH(QString, codec);
        QFETCH(QString, name);
        // This skips only the row whose encoder is lacking; the other row still runs.
        if (!test::HasEncoder(codec.toStdString())) QSKIP("this FFmpeg lacks the encoder");
        TempDir dir;
        std::string why;
        const auto file = dir / name.toStdString();
        QVERIFY2(MakeVideo(file, ClipRecipe(container.toStdString(), codec.toStdString()), &why), why.c_str());
        TestConvert w;
        // Before the first load there is nothing to save, time or make transparent, so these
        // controls start locked. The checks after the load show the change.
        QVERIFY(!Child<QPushButton>(&w, "cmdSave")->isEnabled());
        QVERIFY(!Child<QCheckBox>(&w, "chkTransparent")->isEnabled());
        QVERIFY(!Child<QSpinBox>(&w, "udDelay")->isEnabled());
        QVERIFY(Load(w, file));
        QVERIFY(w.messages.isEmpty());

        QCOMPARE(Text(&w, "lblScreenV"), QString("32x24"));
        QCOMPARE(Text(&w, "lblFramesV"), QString("10"));
        QCOMPARE(Text(&w, "lblPaletteV"), QString("8 bpp"));
        // The palette has 8 bits a pixel and so room for 256 colours, but the label counts only
        // the 216 that are in use.
        QCOMPARE(Text(&w, "lblEntriesV"), QString("216 entries"));
        auto* first = Child<QSpinBox>(&w, "udFirstFrame");
        auto* last = Child<QSpinBox>(&w, "udLastFrame");
        auto* delay = Child<QSpinBox>(&w, "udDelay");
        QCOMPARE(first->value(), 1);
        QCOMPARE(first->maximum(), 10);
        QCOMPARE(last->value(), 10);
        QCOMPARE(last->maximum(), 10);
        // GIF delays are in hundredths of a second, and 100 / 25 gives 4.
        QCOMPARE(delay->value(), 4);  // 25 frames a second
        for (const char* control : {"cmdSave", "udFirstFrame", "udLastFrame", "udDelay", "chkTransparent", "cmdLoad"})
            QVERIFY2(Child<QWidget>(&w, control)->isEnabled(), control);
        // Loading alone does not unlock the colour picker; it needs the transparency box ticked as
        // well.
        QVERIFY(!Child<QPushButton>(&w, "cmdPickColor")->isEnabled());

        // Saved as it stands, the GIF plays at the video's frame rate.
        w.savePaths.push_back(Q(dir / "clip.gif"));
        // A save with the halftone palette is done when the click returns, so the file can be read
        // back at once. With an adaptive palette the save runs on the worker and must be waited
        // for.
        Child<QPushButton>(&w, "cmdSave")->click();
        cGIF back;
        QCOMPARE(QString::fromStdString(back.LoadFromFile(dir / "clip.gif").Text()), QString());
        // QCOMPARE needs both sides to have the same type, hence the casts to the GIF's own 16-bit
        // types here and below.
        QCOMPARE(back.FramesCount(), int16_t(10));
        for (int16_t n = 1; n <= 10; ++n) QCOMPARE(back.FrameDelay(n), uint16_t(4));

        // The preview plays at the delay box's pace.
        auto* timer = w.findChild<QTimer*>("tmrDelay");
        QVERIFY(timer && timer->isActive());
        // The timer counts milliseconds, so 4 hundredths become 40. The check is repeated while
        // events run, because the interval need not have changed by the time the load or a new
        // delay value returns.
        QTRY_COMPARE(timer->interval(), 40);
        delay->setValue(20);
        QTRY_COMPARE(timer->interval(), 200);
        auto* canvas = Child<ucCanvas>(&w, "ucCanvas");
        // The canvas picture keeps the size of the video; it is the widget around it that is
        // larger.
        QCOMPARE(canvas->DIB().Width(), 32);
        QCOMPARE(canvas->DIB().Height(), 24);
    }

    void OneFrameVideoShowsItsFrameWithoutTimer() {
        TempDir dir;
        std::string why;
        QVERIFY2(MakeVideo(dir / "one.avi", ClipRecipe("avi", "ffv1", 1), &why), why.c_str());
        TestConvert w;
        QVERIFY(Load(w, dir / "one.avi"));
        QCOMPARE(Text(&w, "lblFramesV"), QString("1"));
        QVERIFY(!w.findChild<QTimer*>("tmrDelay")->isActive());
        auto* canvas = Child<ucCanvas>(&w, "ucCanvas");
        // Only the first frame carries the green mark, and (1, 1) is background in any other, so
        // this pixel proves that the frame was really drawn although no timer ever ran.
        QCOMPARE(canvas->DIB().PixelColor(1, 1), RGBColor(0, 255, 0));
    }

    void SavesARangeWithADelayAndAPickedTransparentColour() {
        TempDir dir;
        std::string why;
        QVERIFY2(MakeVideo(dir / "clip.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        TestConvert w;
        // The window is shown so that its layout has placed the canvas before points on it are
        // worked out from the picture's offset.
        w.show();
        QVERIFY(Load(w, dir / "clip.avi"));
        auto* canvas = Child<ucCanvas>(&w, "ucCanvas");

        Child<QCheckBox>(&w, "chkTransparent")->click();
        // Ticking the box applies to the whole document at once. Frame 5 stands for the others
        // here; all ten are checked after the pick.
        QVERIFY(w.Document()->FrameUseTransparentColor(5));
        auto* pick = Child<QPushButton>(&w, "cmdPickColor");
        QVERIFY(pick->isEnabled());
        pick->click();
        // The picture must stand still while a colour is picked, or the pixel under the mouse
        // could change. Work mode 1 lasts from this click until the button is released, and then
        // the timer runs again.
        QVERIFY(!w.findChild<QTimer*>("tmrDelay")->isActive());
        QCOMPARE(canvas->WorkMode(), 1);
        // Pressed outside the picture, then dragged over the mark and the
        // square: the last pixel under the button wins.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(canvas, CanvasPoint(canvas, 1, 1));
        // The event is made by hand to state both button fields: a move changes no button, but the
        // left one is held down. Sent directly, it is handled before the next line runs. Point (9,
        // 9) lies in the square of frame 1, x 8 to 11, and of frame 2, x 9 to 12.
        QMouseEvent move(QEvent::MouseMove, CanvasPoint(canvas, 9, 9), canvas->mapToGlobal(CanvasPoint(canvas, 9, 9)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, CanvasPoint(canvas, 9, 9));
        QCOMPARE(canvas->WorkMode(), 0);
        QVERIFY(w.findChild<QTimer*>("tmrDelay")->isActive());

        // The expected index is worked out from the colour rather than read from the document, so
        // a wrong pick cannot agree with itself.
        const uint8_t square = HalftoneIndex(kSquare);
        for (int16_t n = 1; n <= 10; ++n) {
            QVERIFY(w.Document()->FrameUseTransparentColor(n));
            QCOMPARE(w.Document()->FrameTransparentColorIndex(n), square);
        }
        // The preview shows the canvas's background through the square.
        canvas->BackColor(RGBColor(255, 0, 255));
        // This is the answer AskColor gives. It is the same magenta the canvas was given just
        // above, so the pixel expected below is the same whichever of the two set it.
        w.color = QColor(255, 0, 255);
        QTest::mouseClick(canvas, Qt::RightButton, {}, CanvasPoint(canvas, 0, 0));
        pick->click();  // stops on frame 1
        QCOMPARE(canvas->DIB().PixelColor(9, 9), RGBColor(255, 0, 255));
        // This click ends the second pick, on a pixel where only the background is to be seen. The
        // file saved below must still have the square's index as its transparent one, so the pick
        // goes by the palette index under the mouse and not by the colour on show.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, CanvasPoint(canvas, 9, 9));

        // Both ends of the range belong to it, so 2 to 4 gives three frames.
        Child<QSpinBox>(&w, "udFirstFrame")->setValue(2);
        Child<QSpinBox>(&w, "udLastFrame")->setValue(4);
        Child<QSpinBox>(&w, "udDelay")->setValue(20);
        // The name has no extension, and the file is read back below as anim.gif, so the save adds
        // one.
        w.savePaths.push_back(Q(dir / "anim"));
        Child<QPushButton>(&w, "cmdSave")->click();
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join("; ")));

        cGIF back;
        QCOMPARE(QString::fromStdString(back.LoadFromFile(dir / "anim.gif").Text()), QString());
        QCOMPARE(back.FramesCount(), int16_t(3));
        // The file counts its frames from 1 again. File frame 1 is clip frame 2, painted with
        // index 1, and its square covers x 9 to 12, so 8 + n is its left edge. File frame 3 starts
        // at 11 in the same way.
        for (int16_t n = 1; n <= 3; ++n) {
            QCOMPARE(back.FrameDelay(n), uint16_t(20));
            QVERIFY(back.FrameUseTransparentColor(n));
            QCOMPARE(back.FrameTransparentColorIndex(n), square);
            // Frame n of the file is frame n + 1 of the clip: its square
            // starts at x 9 + n - 1 + 1.
            QCOMPARE(PixelIndexAt(back.FrameDIBXOR(n), 8 + n, 8), square);
        }

        // The save says in the window what it wrote, and where.
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): anim.gif (%1 bytes) in %2")
                                           .arg(QLocale(QLocale::English).toString(
                                               qlonglong(std::filesystem::file_size(dir / "anim.gif"))))
                                           .arg(QDir::toNativeSeparators(Q(dir.Path()))));

        // A first frame after the last is refused, before a name is asked
        // for, rather than written as a GIF without frames; a name ending
        // in .GIF keeps its name.
        Child<QSpinBox>(&w, "udFirstFrame")->setValue(5);
        // The range is now 5 to 4. The count is kept so that the unchanged value after the click
        // shows that no name was asked for.
        const int asks = w.saveAsks;
        Child<QPushButton>(&w, "cmdSave")->click();
        QCOMPARE(w.messages.size(), 1);
        QCOMPARE(w.saveAsks, asks);
        Child<QSpinBox>(&w, "udFirstFrame")->setValue(2);
        w.savePaths.push_back(Q(dir / "UP.GIF"));
        Child<QPushButton>(&w, "cmdSave")->click();
        QVERIFY(std::filesystem::exists(dir / "UP.GIF"));
        QVERIFY(!std::filesystem::exists(dir / "UP.GIF.gif"));

        // Unticking makes every frame opaque again.
        Child<QCheckBox>(&w, "chkTransparent")->click();
        // All ten frames of the document are checked, not only those in the range, because the box
        // acts on the document while the range matters only to the save.
        for (int16_t n = 1; n <= 10; ++n) QVERIFY(!w.Document()->FrameUseTransparentColor(n));
        QVERIFY(!pick->isEnabled());
        w.savePaths.push_back(Q(dir / "opaque.gif"));
        Child<QPushButton>(&w, "cmdSave")->click();
        QCOMPARE(QString::fromStdString(back.LoadFromFile(dir / "opaque.gif").Text()), QString());
        // The range is still 2 to 4 from the earlier steps, so this file has three frames too.
        QCOMPARE(back.FramesCount(), int16_t(3));
        QVERIFY(!back.FrameUseTransparentColor(1));
    }

    void BatchConvertsEveryVideoOfTheFolder() {
        TempDir src, target;
        std::string why;
        QVERIFY2(MakeVideo(src / "a.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        QVERIFY2(MakeVideo(src / "B.AVI", ClipRecipe("avi", "ffv1", 3), &why), why.c_str());
        // The MP4 video joins the folder only where its encoder exists. The counts expected below
        // depend on this: four videos with it, three without.
        const bool mp4 = test::HasEncoder("mpeg4");
        if (mp4) QVERIFY2(MakeVideo(src / "c.Mp4", ClipRecipe("mp4", "mpeg4"), &why), why.c_str());
        // The leading 0 sorts this file before the others, so it is the first one converted and
        // its name is in the progress text checked right after the click. It also shows that one
        // failure does not end the batch.
        test::WriteBytes(src / "0broken.avi", {'R', 'I', 'F', 'F', 1, 2, 3});
        test::WriteBytes(src / "notes.txt", {'h', 'i'});
        // A folder named like a video must not be counted. If it were, the totals below would read
        // five instead of four.
        std::filesystem::create_directory(src / "x.avi");

        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        // The click returns while the worker still has everything to do. The checks from here to
        // the wait run before the test hands control to the event loop, and so see the batch at
        // its start.
        QVERIFY(w.Busy());
        QVERIFY(!Child<QPushButton>(&w, "cmdLoad")->isEnabled());
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): 0 of %1, converting 0broken.avi").arg(mp4 ? 4 : 3));
        QVERIFY(done.wait(120000));
        QVERIFY(!w.Busy());

        // What was written, and where, is counted in the window; the video
        // that failed is reported once the batch is over.
        const int names = mp4 ? 4 : 3;
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): %1 of %2 into %3").arg(names - 1).arg(names).arg(
                                           QDir::toNativeSeparators(Q(target.Path()))));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages[0].startsWith(QString("%1 of %2 videos converted, 1 failed:").arg(names - 1).arg(names)) &&
                     w.messages[0].contains("0broken.avi: could not be read"),
                 qPrintable(w.messages[0]));

        // The listing is compared in the order of character codes, where B (0x42) comes before a
        // (0x61).
        std::vector<std::string> expected = {"B.gif", "a.gif"};
        if (mp4) expected.push_back("c.gif");
        QCOMPARE(test::Listing(target.Path()), expected);
        for (const std::string& name : expected) {
            cGIF gif;
            QCOMPARE(QString::fromStdString(gif.LoadFromFile(target / name).Text()), QString());
            const int16_t count = gif.FramesCount();
            QCOMPARE(count, int16_t(name == "B.gif" ? 3 : 10));
            // The clips' own timing (25 frames a second), and no colour
            // made transparent unless asked for.
            for (int16_t n = 1; n <= count; ++n) {
                QCOMPARE(gif.FrameDelay(n), uint16_t(4));
                QVERIFY(!gif.FrameUseTransparentColor(n));
            }
        }
        // The last video stays loaded, its first frame shown standing still
        // rather than an empty canvas.
        QVERIFY(w.Document() && w.Document()->FramesCount() > 0);
        // The label is compared with the document instead of a fixed number, so the check ties the
        // two together whichever video came last.
        QCOMPARE(Text(&w, "lblFramesV"), QString::number(w.Document()->FramesCount()));
        QVERIFY(!w.findChild<QTimer*>("tmrDelay")->isActive());
        auto* canvas = Child<ucCanvas>(&w, "ucCanvas");
        // In the first frame this pixel belongs to the square. It is only required to differ from
        // the canvas background, as the last video may be the lossy MPEG-4 one, whose exact colour
        // is not certain.
        QVERIFY(canvas->DIB().PixelColor(9, 9) != canvas->BackColorRGB());
    }

    void BatchFailuresClearTheWindowAndAreListedOnce() {
        TempDir src, target;
        std::string why;
        QVERIFY2(MakeVideo(src / "a.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        test::WriteBytes(src / "b.avi", {'R', 'I', 'F', 'F', 1, 2, 3});
        // These 4096 equal bytes have no video header at all, while b.avi begins like an AVI and
        // breaks off after seven bytes. The two failures come after the good video, so the batch
        // ends on a failed one.
        test::WriteBytes(src / "c.mov", std::vector<uint8_t>(4096, 0x42));
        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(done.wait(120000));
        QCOMPARE(Text(&w, "lblFiles"),
                 QString("Saved File(s): 1 of 3 into %1").arg(QDir::toNativeSeparators(Q(target.Path()))));
        QCOMPARE(w.messages.size(), 1);
        const QStringList lines = w.messages[0].split('\n');
        QCOMPARE(lines.value(0), QString("1 of 3 videos converted, 2 failed:"));
        // The first line of the message is the count and the failures start at the line with index
        // 2, in the order they were converted.
        QVERIFY2(lines.value(2).startsWith("b.avi: could not be read: ") && lines.value(3).startsWith("c.mov: could"),
                 qPrintable(w.messages[0]));
        // The last video failed: no picture and no figures of the one before.
        QVERIFY(!w.Document());
        QVERIFY(!Child<ucCanvas>(&w, "ucCanvas")->DIB().hDib());
        for (const char* label : {"lblScreenV", "lblFramesV", "lblPaletteV", "lblEntriesV"})
            QVERIFY2(Text(&w, label).isEmpty(), label);
        QVERIFY(!Child<QPushButton>(&w, "cmdSave")->isEnabled());
        // The box belongs to a document, so it must not stay ticked once there is none.
        QVERIFY(!Child<QCheckBox>(&w, "chkTransparent")->isChecked());
        QCOMPARE(test::Listing(target.Path()), std::vector<std::string>{"a.gif"});
    }

    // Off by default; ticked, each GIF makes the colour of its last frame's
    // top-left pixel transparent in every frame, as the tool tip says.
    void BatchTransparencyIsAnOption() {
        TempDir src, target;
        std::string why;
        QVERIFY2(MakeVideo(src / "a.avi", ClipRecipe("avi", "ffv1", 3), &why), why.c_str());
        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        auto* option = Child<QCheckBox>(&w, "chkBatchTransparent");
        QVERIFY(!option->isChecked());
        QCOMPARE(option->toolTip(),
                 QString("Each GIF of a batch makes the color of its last frame's top-left pixel transparent in every "
                         "frame."));
        // Both passes use the same window and write the same a.gif, so the second also shows that
        // a batch can be repeated and replaces its earlier output.
        for (const bool ticked : {false, true}) {
            // A click toggles the box, so it is made only when the state is not yet the one
            // wanted.
            if (option->isChecked() != ticked) option->click();
            QSignalSpy done(&w, &fConvert::JobsFinished);
            Child<QPushButton>(&w, "cmdBatch")->click();
            // The option is locked while a batch runs, so it cannot change between two videos of
            // the same batch.
            QVERIFY(!option->isEnabled());
            QVERIFY(done.wait(60000));
            QVERIFY(option->isEnabled());
            cGIF gif;
            QCOMPARE(QString::fromStdString(gif.LoadFromFile(target / "a.gif").Text()), QString());
            QCOMPARE(gif.FramesCount(), int16_t(3));
            // The mark at (1, 1) of frame 1 does not count: the last frame's
            // corner shows the background.
            for (int16_t n = 1; n <= 3; ++n) {
                QCOMPARE(gif.FrameUseTransparentColor(n), ticked);
                // The last frame of the three has index 2, and its top-left pixel is plain
                // background, so that colour's index is the one expected in all frames.
                if (ticked) QCOMPARE(gif.FrameTransparentColorIndex(n), HalftoneIndex(kBack));
            }
            // The last video stays loaded after a batch, so the window's own transparency box has
            // to match what was done to it.
            QCOMPARE(Child<QCheckBox>(&w, "chkTransparent")->isChecked(), ticked);
            QVERIFY(w.messages.isEmpty());
        }
    }

    // A batch writes each GIF with its video's own timing, as a single save
    // of the video as loaded does: 15 frames a second start at 0, 7, 13,
    // 20, ... hundredths.
    void BatchKeepsEachVideosTiming() {
        TempDir src, target;
        std::string why;
        // Only 25 divides 100 evenly. At 15 frames a second the exact delay is 6.67 hundredths, so
        // delays must alternate: 7, 6, 7 give starts of 7, 13 and 20. A constant 7 would make 12
        // frames last 84 hundredths instead of 80, and at 24 a constant 4 would give 48 instead of
        // 50.
        for (const int fps : {15, 24, 25}) {
            VideoRecipe recipe = ClipRecipe("avi", "ffv1", 12);
            recipe.Fps = fps;
            QVERIFY2(MakeVideo(src / ("clip" + std::to_string(fps) + ".avi"), recipe, &why), why.c_str());
        }
        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(done.wait(60000));
        // A batch in which every video was converted shows no message; its result is only in the
        // label.
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join("; ")));
        for (const int fps : {15, 24, 25}) {
            cGIF gif;
            const auto file = target / ("clip" + std::to_string(fps) + ".gif");
            QCOMPARE(QString::fromStdString(gif.LoadFromFile(file).Text()), QString());
            // The helper answers with a description of the first difference it reports, or an
            // empty string when the GIF keeps to the times given.
            const std::string mismatch = test::TimingMismatch(gif, EvenTimes(fps, 12));
            QVERIFY2(mismatch.empty(), mismatch.c_str());
        }
    }

    // Left at the video's value, the delay box keeps each frame's own
    // delay; a delay typed in goes to every frame.
    void SaveKeepsTheVideosTimingUnlessADelayIsTyped() {
        TempDir dir;
        std::string why;
        VideoRecipe recipe = ClipRecipe("avi", "ffv1", 12);
        recipe.Fps = 15;
        QVERIFY2(MakeVideo(dir / "clip.avi", recipe, &why), why.c_str());
        TestConvert w;
        QVERIFY(Load(w, dir / "clip.avi"));
        auto* delay = Child<QSpinBox>(&w, "udDelay");
        QCOMPARE(delay->value(), 7);  // 6.67 on average
        // 0 means that the box is left alone. 9 then has to reach every frame, and going back to
        // 7, the video's own value, has to bring back the uneven delays. That works only if saving
        // with 9 did not overwrite the timing kept with the document.
        for (const int typed : {0, 9, 7}) {
            if (typed) delay->setValue(typed);
            w.savePaths.push_back(Q(dir / "clip.gif"));
            Child<QPushButton>(&w, "cmdSave")->click();
            cGIF gif;
            QCOMPARE(QString::fromStdString(gif.LoadFromFile(dir / "clip.gif").Text()), QString());
            QCOMPARE(gif.FramesCount(), int16_t(12));
            if (typed == 9) {
                for (int16_t n = 1; n <= 12; ++n) QCOMPARE(gif.FrameDelay(n), uint16_t(9));
            } else {
                // With 7 in the box the frames must not all last 7 hundredths: the twelve delays
                // have to follow the video's starts and end near 80 in total.
                const std::string mismatch = test::TimingMismatch(gif, EvenTimes(15, 12));
                QVERIFY2(mismatch.empty(), mismatch.c_str());
            }
        }
    }

    // One question before a batch names the count of videos, their folder
    // and the output folder; the user may choose another output folder
    // (asked again with it) or cancel.
    void BatchAsksFirstAndMayWriteElsewhere() {
        TempDir src, target, other;
        std::string why;
        for (const char* name : {"a.avi", "b.avi"})
            QVERIFY2(MakeVideo(src / name, ClipRecipe("avi", "ffv1", 2), &why), why.c_str());
        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));

        // The first answer leads to the folder dialog, which is cancelled, so the same question
        // comes again with the folder unchanged. The second answer then gives up, and nothing may
        // have been started or written.
        w.batchAnswers = {eBatchAnswer::OtherFolder, eBatchAnswer::Cancel};
        w.folders = {QString()};  // the folder dialog cancelled: the folder stays
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(!w.Busy());
        QCOMPARE(w.batchQuestions.size(), 2);
        for (const QString& question : w.batchQuestions) {
            QVERIFY2(question.contains("the 2 videos") && question.contains(Q(src.Path())) &&
                         question.contains(Q(target.Path())),
                     qPrintable(question));
        }
        QVERIFY(test::Listing(target.Path()).empty());
        // A batch that never began leaves the label without a count.
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): "));

        // The questions of the first attempt are dropped, so that the size and the index used
        // below refer to the second one alone.
        w.batchQuestions.clear();
        w.batchAnswers = {eBatchAnswer::OtherFolder, eBatchAnswer::Start};
        w.folders = {Q(other.Path())};
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(done.wait(60000));
        QCOMPARE(w.batchQuestions.size(), 2);
        // The second question has to name the folder just chosen, so the user confirms the place
        // that is really written to.
        QVERIFY2(w.batchQuestions[1].contains(Q(other.Path())), qPrintable(w.batchQuestions[1]));
        // The extra brackets keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(test::Listing(other.Path()), (std::vector<std::string>{"a.gif", "b.gif"}));
        QVERIFY(test::Listing(target.Path()).empty());
        QVERIFY(w.messages.isEmpty());

        // The question itself, for one video.
        QCOMPARE(QString::fromStdString(BatchQuestion(1, "/videos", "/gifs")),
                 QString("Convert the video of the folder\n    /videos\ninto GIF files in\n    /gifs?\n\n"
                         "GIF files of the same names there are replaced."));
    }

    // The summary counts the videos converted, those that failed (with
    // their reasons) and those a cancel stopped or never began, apart.
    void BatchSummaryCountsConvertedFailedAndCancelledApart() {
        struct Case {
            cBatchTally tally;
            const char* first;  // the summary's first line
        };
        // The tally holds, in this order, the total, the converted, the failure texts and the
        // cancelled. In each case they add up: 1 + 2 + 0 = 3, 1 + 1 + 3 = 5, 2 + 0 + 3 = 5 and 1 +
        // 0 + 0 = 1. Groups of zero are left out, the line ends in a colon only when failures
        // follow, and a total of one takes the singular.
        const Case cases[] = {
            {{3, 1, {"b.avi: could not be read: x", "c.avi: could not be read: y"}, 0}, "1 of 3 videos converted, 2 failed:"},
            {{5, 1, {"a.avi: could not be read: x"}, 3}, "1 of 5 videos converted, 1 failed, 3 cancelled:"},
            {{5, 2, {}, 3}, "2 of 5 videos converted, 3 cancelled."},
            {{1, 1, {}, 0}, "1 of 1 video converted."},
        };
        for (const Case& c : cases) {
            const QStringList lines = QString::fromStdString(BatchSummary(c.tally)).split('\n');
            QCOMPARE(lines.value(0), QString(c.first));
            // Failures begin two lines below the count and keep their order and wording.
            for (size_t i = 0; i < c.tally.Failures.size(); ++i)
                QCOMPARE(lines.value(int(i) + 2), QString::fromStdString(c.tally.Failures[i]));
        }

        // A batch cancelled while its second video is read: one video
        // failed, the one in work and the ones after it are cancelled.
        TempDir src, target;
        std::string why;
        test::WriteBytes(src / "0broken.avi", {'R', 'I', 'F', 'F', 1, 2, 3});
        // The video a.avi has 1500 frames so that the cancel arrives while it is being read; the
        // other three are short. The broken file sorts before it and has failed by then.
        for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"})
            QVERIFY2(MakeVideo(src / name, ClipRecipe("avi", "ffv1", name[0] == 'a' ? 1500 : 2), &why), why.c_str());
        TestConvert w;
        w.show();
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        // Waiting for this text makes sure that the failure is behind and the second video is in
        // work. A cancel pressed at once could come before any file had failed, and the counts
        // below would differ.
        QTRY_VERIFY_WITH_TIMEOUT(Text(&w, "lblFiles").contains("converting a.avi"), 30000);
        Child<QPushButton>(&w, "cmdCancel")->click();
        QVERIFY(done.wait(60000));
        const size_t written = test::Listing(target.Path()).size();
        // If a.avi was finished in spite of the cancel, one file exists. The four good videos are
        // then split into one converted and three cancelled, otherwise into none and four.
        QVERIFY(written <= 1);
        QCOMPARE(w.messages.size(), 1);
        const QStringList lines = w.messages[0].split('\n');
        QCOMPARE(lines.value(0), QString("%1 of 5 videos converted, 1 failed, %2 cancelled:").arg(written).arg(4 - written));
        QVERIFY2(lines.value(2).startsWith("0broken.avi: could not be read"), qPrintable(w.messages[0]));
    }

    void DialogsStartWhereTheUserWasLast() {
        TempDir videos, gifs, current;
        std::string why;
        QVERIFY2(MakeVideo(videos / "holiday.avi", ClipRecipe("avi", "ffv1", 2), &why), why.c_str());
        // The remembered folders belong to the class and outlive a window. They are cleared here
        // so that loads and saves of earlier tests do not count, and at the end so that this
        // test's deleted folders are not offered later.
        fConvert::ForgetFolders();
        {
            TestConvert w;
            w.CurrentFolder(Q(current.Path()));
            QCOMPARE(w.LoadStart(), Q(current.Path()));  // nothing used yet: the main window's folder
            QCOMPARE(w.SaveStart(), Q(current / "animation.gif"));
            QVERIFY(Load(w, videos / "holiday.avi"));
            QCOMPARE(w.LoadStart(), Q(videos.Path()));
            // Until something has been saved, the suggestion is the video's own folder and its
            // name with .gif in place of the video's extension.
            QCOMPARE(w.SaveStart(), Q(videos / "holiday.gif"));
            w.savePaths.push_back(Q(gifs / "first.gif"));
            Child<QPushButton>(&w, "cmdSave")->click();
            // Now the folder comes from the last save and the name still from the loaded video;
            // first.gif, the name typed before, is not suggested again.
            QCOMPARE(w.SaveStart(), Q(gifs / "holiday.gif"));
        }
        // A converter opened later in the session starts there too.
        TestConvert next;
        next.CurrentFolder(Q(current.Path()));
        QCOMPARE(next.LoadStart(), Q(videos.Path()));
        // The new window has no video yet, so the name falls back to the general one while the
        // folder is the remembered one.
        QCOMPARE(next.SaveStart(), Q(gifs / "animation.gif"));
        fConvert::ForgetFolders();
    }

    void LoadDialogOffersEveryVideoType() {
        const QStringList filters = QtNameFilters(fConvert::VideoFilter());
        QVERIFY(filters.first().startsWith("Videos ("));
        // Patterns are listed in both cases because file name filters can be case sensitive,
        // depending on the platform. A space or closing bracket must follow, so that a pattern
        // does not count merely as the beginning of a longer one.
        for (const char* kind : {"*.avi", "*.AVI", "*.mp4", "*.mkv", "*.webm", "*.mov", "*.MOV", "*.m4v", "*.mpg", "*.wmv"})
            QVERIFY2(filters.first().contains(QString(kind) + ' ') || filters.first().contains(QString(kind) + ')'),
                     kind);
        QCOMPARE(filters.last(), QString("All files (*)"));
        // The dialog and the batch must accept the same files, so each extension is tried against
        // both. Exactly two entries may hold its pattern: the joint one for all videos and its
        // own.
        for (const std::string& ext : VideoExtensions()) {
            QVERIFY(IsBatchVideoName("clip" + ext));
            // Each kind has its own entry too.
            const QString pattern = "*" + QString::fromStdString(ext);
            QVERIFY2(std::count_if(filters.begin(), filters.end(),
                                   [&](const QString& f) { return f.contains(pattern + ' ') || f.contains(pattern + ')'); }) == 2,
                     qPrintable(pattern));
        }
        QVERIFY(!IsBatchVideoName("notes.ts"));

        // The real dialog shows them first.
        fConvert w;
        QString shown;
        // The load click below opens a modal dialog and does not return until that closes. The
        // timer is therefore set beforehand; it fires in the dialog's own event loop, notes the
        // selected filter and dismisses the dialog.
        QTimer::singleShot(0, [&shown] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Without a file dialog on top the text stays empty, and the comparison below fails.
            if (!dialog) return;
            shown = dialog->selectedNameFilter();
            dialog->reject();
        });
        Child<QPushButton>(&w, "cmdLoad")->click();
        QCOMPARE(shown, filters.first());
        QVERIFY(!w.Busy());
    }

    // The palette box: the next load, save and batch use the palette
    // chosen; an adaptive document is saved on the worker, the controls
    // locked until it is written.
    void PaletteBoxChoosesThePaletteOfTheNextLoad() {
        TempDir dir, target;
        std::string why;
        QVERIFY2(MakeVideo(dir / "clip.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        TestConvert w;
        auto* box = Child<QComboBox>(&w, "cboPalette");
        QCOMPARE(box->currentText(), QString("Halftone (216)"));
        QCOMPARE(w.Palette(), eVideoPalette::Halftone);
        QSignalSpy changed(&w, &fConvert::PaletteChanged);
        // A key press changes the box as a user would, so PaletteChanged must be sent. Setting the
        // palette through the window must not send it, or a choice restored from the settings
        // would be reported as a new one.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QString("Adaptive (best quality)"));
        QCOMPARE(w.Palette(), eVideoPalette::Adaptive);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<eVideoPalette>(), eVideoPalette::Adaptive);
        // Set from outside (the remembered choice), the box follows quietly.
        w.Palette(eVideoPalette::Halftone);
        QCOMPARE(box->currentText(), QString("Halftone (216)"));
        w.Palette(eVideoPalette::Adaptive);
        QCOMPARE(changed.count(), 1);

        // The clip's three colours, exactly.
        QVERIFY(Load(w, dir / "clip.avi"));
        QVERIFY(w.messages.isEmpty());
        QCOMPARE(Text(&w, "lblEntriesV"), QString("3 entries"));
        // Three colours do not fit in one bit, and two bits give room for four.
        QCOMPARE(Text(&w, "lblPaletteV"), QString("2 bpp"));
        QCOMPARE(w.Document()->FrameDIBXOR(1).PixelColor(1, 1), RGBColor(0, 0xFF, 0));       // the mark
        // Frame 4 has index 3, so its square covers x 11 to 14 and y 8 to 11, and (12, 9) lies
        // inside.
        QCOMPARE(w.Document()->FrameDIBXOR(4).PixelColor(12, 9), RGBColor(0xCC, 0x66, 0));  // the square

        // Choosing another palette reads the loaded video again onto it, on
        // the worker: Info, the swatch and the saved file follow.
        QSignalSpy done(&w, &fConvert::JobsFinished);
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(w.Palette(), eVideoPalette::Halftone);
        // The new read may be over by the time the key press returns. The locked state is
        // therefore checked only while no signal has come; waiting after the signal would wait for
        // a second one that never comes.
        if (done.count() == 0) {
            QVERIFY(w.Busy());
            QVERIFY(!Child<QPushButton>(&w, "cmdSave")->isEnabled());
            QVERIFY(done.wait(60000));
        }
        QCOMPARE(Text(&w, "lblEntriesV"), QString("216 entries"));
        QCOMPARE(Text(&w, "lblPaletteV"), QString("8 bpp"));
        QCOMPARE(w.Document()->GlobalPaletteEntries(), int16_t(216));
        w.savePaths.push_back(Q(dir / "halftone.gif"));
        Child<QPushButton>(&w, "cmdSave")->click();
        cGIF halftone;
        QCOMPARE(QString::fromStdString(halftone.LoadFromFile(dir / "halftone.gif").Text()), QString());
        // A GIF colour table has a power of two as its size, so the 216 colours of the document
        // are written as 256 entries.
        QCOMPARE(halftone.GlobalPaletteEntries(), int16_t(256));
        // Rows are picked first, then the column: this is pixel (12, 9) of frame 4 again, now as a
        // palette index.
        QCOMPARE(halftone.FrameDIBXOR(4).Row(9)[12], HalftoneIndex(kSquare));

        // A read cancelled keeps the document, and the box its palette.
        done.clear();
        QTest::keyClick(box, Qt::Key_Down);
        // The cancel may lose the race against the short read. Both outcomes are allowed: the
        // entry count below tells whether the halftone document was kept, and if so the box must
        // have gone back to it and the choice is made once more.
        if (done.count() == 0) {
            Child<QPushButton>(&w, "cmdCancel")->click();
            QVERIFY(done.wait(60000));
        }
        if (w.Document()->GlobalPaletteEntries() == 216) {
            QCOMPARE(w.Palette(), eVideoPalette::Halftone);
            QCOMPARE(box->currentText(), QString("Halftone (216)"));
            // Cleared again so that the end of the cancelled read is not taken for the end of the
            // new one.
            done.clear();
            QTest::keyClick(box, Qt::Key_Down);
            if (done.count() == 0) QVERIFY(done.wait(60000));
        }
        QCOMPARE(w.Palette(), eVideoPalette::Adaptive);
        QCOMPARE(Text(&w, "lblEntriesV"), QString("3 entries"));

        // Saved for the adaptive palette, on the worker.
        done.clear();
        w.savePaths.push_back(Q(dir / "clip.gif"));
        Child<QPushButton>(&w, "cmdSave")->click();
        // As with the read, the controls can be checked only if the save is still going on. The
        // palette box is locked too, since changing it would read the video again under the
        // running save.
        if (done.count() == 0) {
            QVERIFY(w.Busy());
            QVERIFY(!Child<QPushButton>(&w, "cmdSave")->isEnabled());
            QVERIFY(!box->isEnabled());
            QVERIFY(done.wait(60000));
        }
        QVERIFY(!w.Busy());
        QVERIFY(Child<QPushButton>(&w, "cmdSave")->isEnabled());
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join("; ")));
        cGIF back;
        QCOMPARE(QString::fromStdString(back.LoadFromFile(dir / "clip.gif").Text()), QString());
        QCOMPARE(back.FramesCount(), int16_t(10));
        // Three colours need a table of four entries, which is the smallest power of two that
        // holds them.
        QVERIFY(back.GlobalPaletteEntries() <= 4);
        // Frames after the first hold only what changes: the square's move.
        QVERIFY(back.FrameDIBXOR(3).Width() < 32 && back.FrameDIBXOR(3).Height() < 24);

        // A batch takes the box's palette at its start.
        w.Palette(eVideoPalette::Adaptive);
        // This folder now also holds halftone.gif and clip.gif from the saves above; the batch
        // takes the video alone.
        w.CurrentFolder(Q(dir.Path()));
        w.TargetFolder(Q(target.Path()));
        Child<QPushButton>(&w, "cmdBatch")->click();
        // The spy still holds the save's signal, which does no harm: wait returns only for a
        // further one.
        QVERIFY(done.wait(60000));
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join("; ")));
        QCOMPARE(QString::fromStdString(back.LoadFromFile(target / "clip.gif").Text()), QString());
        QVERIFY(back.GlobalPaletteEntries() <= 4);
        QCOMPARE(back.FrameDelay(1), uint16_t(4));
        QCOMPARE(Text(&w, "lblEntriesV"), QString("3 entries"));
    }

    void CancelStopsTheBatch() {
        TempDir src, target;
        std::string why;
        for (const char* name : {"a.avi", "b.avi", "c.avi"})
            QVERIFY2(MakeVideo(src / name, ClipRecipe("avi", "ffv1", 50), &why), why.c_str());
        TestConvert w;
        w.show();
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        QSignalSpy done(&w, &fConvert::JobsFinished);
        Child<QPushButton>(&w, "cmdBatch")->click();
        // The cancel follows at once, before the test returns to the event loop, so the batch is
        // stopped at its start.
        Child<QPushButton>(&w, "cmdCancel")->click();
        QVERIFY(done.wait(60000));
        // While a job runs the button stops it; the window itself has to stay open.
        QVERIFY(w.isVisible());
        QVERIFY(!w.Busy());
        // The file in work when the cancel came may have been finished.
        const size_t written = test::Listing(target.Path()).size();
        QVERIFY(written <= 1);
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): %1 of 3 into %2")
                                           .arg(written)
                                           .arg(QDir::toNativeSeparators(Q(target.Path()))));
        // A little time is given for a second signal to arrive, then the count shows that a
        // cancelled batch announces its end exactly once.
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
    }

    void BatchWithoutVideosOrTargetWritesNothing() {
        TempDir src, target;
        // Neither a folder named like a video nor a finished GIF counts as something to convert,
        // so the batch ends with a message and no job.
        std::filesystem::create_directory(src / "x.avi");
        test::WriteBytes(src / "a.gif", {'G'});
        TestConvert w;
        w.CurrentFolder(Q(src.Path()));
        w.TargetFolder(Q(target.Path()));
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(!w.Busy());
        QCOMPARE(w.messages.size(), 1);

        std::string why;
        QVERIFY2(MakeVideo(src / "v.avi", ClipRecipe("avi", "ffv1", 2), &why), why.c_str());
        // Now there is a video but the output folder does not exist. It must be reported by name,
        // not created, and the listing below would show it if it had been.
        w.TargetFolder(Q(target / "missing"));
        Child<QPushButton>(&w, "cmdBatch")->click();
        QVERIFY(!w.Busy());
        QCOMPARE(w.messages.size(), 2);
        QVERIFY(w.messages[1].contains("missing"));
        QVERIFY(test::Listing(target.Path()).empty());
        QCOMPARE(Text(&w, "lblFiles"), QString("Saved File(s): "));
    }

    void FileThatIsNotAVideoLeavesTheWindowAsItWas() {
        TempDir dir;
        std::string why;
        QVERIFY2(MakeVideo(dir / "clip.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        test::WriteBytes(dir / "photo.avi", std::vector<uint8_t>(4096, 0x42));
        TestConvert w;
        // This load ends with an error, yet the helper returns true because the job itself is
        // over.
        QVERIFY(Load(w, dir / "photo.avi"));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.messages[0].startsWith("Unexpected error loading AVI file."));
        QVERIFY(w.messages[0].contains("photo.avi"));
        QVERIFY(!w.Document());
        QCOMPARE(Text(&w, "lblFramesV"), QString());
        QVERIFY(!Child<QPushButton>(&w, "cmdSave")->isEnabled());

        QVERIFY(Load(w, dir / "clip.avi"));
        // Only the address is kept, to show later that the very same document is still in place
        // and not a copy or a newly read one.
        const cGIF* loaded = w.Document();
        QVERIFY(Load(w, dir / "photo.avi"));
        QCOMPARE(w.messages.size(), 2);
        QCOMPARE(w.Document(), loaded);
        QCOMPARE(Text(&w, "lblFramesV"), QString("10"));
        QVERIFY(Child<QPushButton>(&w, "cmdSave")->isEnabled());
    }

    void CancelStopsTheReadAndClosingWaitsForIt() {
        TempDir dir;
        std::string why;
        // With 200 frames the read is still going on when the click returns, which the checks for
        // a busy window need.
        QVERIFY2(MakeVideo(dir / "long.avi", ClipRecipe("avi", "ffv1", 200), &why), why.c_str());
        {
            TestConvert w;
            w.show();
            w.openPaths.push_back(Q(dir / "long.avi"));
            QSignalSpy done(&w, &fConvert::JobsFinished);
            Child<QPushButton>(&w, "cmdLoad")->click();
            QVERIFY(w.Busy());
            QVERIFY(!Child<QPushButton>(&w, "cmdBatch")->isEnabled());
            QVERIFY(Child<QPushButton>(&w, "cmdCancel")->isEnabled());
            Child<QPushButton>(&w, "cmdCancel")->click();  // cancels the read, not the window
            QVERIFY(done.wait(60000));
            QVERIFY(!w.Document());
            // A cancel is the user's own wish and so brings no error message, unlike a file that
            // cannot be read.
            QVERIFY(w.messages.isEmpty());
            QVERIFY(w.isVisible());
            QVERIFY(Child<QPushButton>(&w, "cmdLoad")->isEnabled());
        }
        // Closing while reading: the window waits for the worker and goes.
        auto* w = new TestConvert;
        // The window is made with new because closing is expected to delete it, which an object on
        // the stack would not survive. The guarded pointer turns null when that happens; the check
        // is repeated because the worker has to end first.
        QPointer<TestConvert> alive(w);
        w->show();
        w->openPaths.push_back(Q(dir / "long.avi"));
        Child<QPushButton>(w, "cmdLoad")->click();
        QVERIFY(w->Busy());
        w->close();
        QTRY_VERIFY(alive.isNull());
    }

    void LayoutFitsSmallScreensAndGrows() {
        TempDir dir;
        std::string why;
        QVERIFY2(MakeVideo(dir / "clip.avi", ClipRecipe("avi", "ffv1"), &why), why.c_str());
        TestConvert w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(Load(w, dir / "clip.avi"));
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY(w.width() <= screen.width() && w.height() + 20 <= screen.height());
        // At its smallest it fits a screen of 1280 x 1024 at scale 2 (640 x
        // 512 of these pixels, less the frame) with every control in sight.
        const QSize least = w.minimumSize().expandedTo(w.minimumSizeHint());
        // Both sources of a minimum are joined above, the size set on the window and the one its
        // layout asks for, since the larger of the two is the real limit in each direction.
        QVERIFY2(least.width() <= 630 && least.height() <= 470,
                 qPrintable(QString("%1 x %2").arg(least.width()).arg(least.height())));
        QVERIFY(w.maximumSize().width() > least.width() && w.maximumSize().height() > least.height());
        w.resize(least);
        QTRY_COMPARE(w.size(), least);
        // The layout is brought up to date now, so the positions tested next belong to the new
        // size.
        w.layout()->activate();
        for (const char* name : {"ucCanvas", "ucProgress", "lblFiles", "cmdLoad", "cmdSave", "cmdBatch", "cmdCancel",
                                 "lblScreenV", "lblFramesV", "lblPaletteV", "iPalette", "lblEntriesV", "chkTransparent",
                                 "cmdPickColor", "udFirstFrame", "udLastFrame", "udDelay"}) {
            QWidget* c = Child<QWidget>(&w, name);
            // A control's position is relative to its parent, so it is mapped to the window before
            // testing that the window holds it entirely.
            QVERIFY2(c->isVisible() && w.rect().contains(QRect(c->mapTo(&w, QPoint(0, 0)), c->size())), name);
        }
        // The range boxes show frame numbers of five digits whole.
        for (const char* name : {"udFirstFrame", "udLastFrame"}) {
            auto* box = Child<ucUpDownBox>(&w, name);
            // 32767 is the largest 16-bit frame number. Its width is measured in the box's own
            // font, so the check holds for any font in use.
            QVERIFY2(box->TextBox()->width() >= box->fontMetrics().horizontalAdvance("32767"), name);
        }
        // A larger window gives the canvas the room, and the picture stays
        // centred in it.
        auto* canvas = Child<ucCanvas>(&w, "ucCanvas");
        const QSize small = canvas->size();
        w.resize(least + QSize(300, 200));
        QTRY_COMPARE(w.size(), least + QSize(300, 200));
        w.layout()->activate();
        // All 200 added rows have to go to the canvas, while of the 300 added columns up to 50 may
        // go elsewhere.
        QVERIFY(canvas->width() >= small.width() + 250 && canvas->height() >= small.height() + 200);
        QCOMPARE(canvas->View().CanvasX(), (canvas->width() - 32) / 2);
    }

    // The palette box is all cells, at the screen's ratio: sixteen across
    // and down, edge to edge, with no strip of background after the last.
    void PaletteBoxIsFilledByItsCells() {
        TestConvert w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* box = Child<QWidget>(&w, "iPalette");
        const double ratio = box->devicePixelRatioF();
        // The image is made in device pixels and told its ratio, so the widget paints at the
        // screen's real resolution. At a ratio of 1.5, for example, a gap one device pixel wide
        // would be missed in an image of logical size.
        QImage shot(box->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(QColor(255, 0, 255));  // left where nothing is painted
        // Only the widget and its children are drawn, not the window background, so a spot that
        // the cells leave out keeps the magenta filled in before.
        box->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // Without a video every cell is checkered: each device row and column
        // of the box holds dark pixels, the last ones too.
        auto dark = [&shot](int x0, int y0, int dx, int dy) {
            // The walk goes from the start by a fixed step until it leaves the image: (1, 0) scans
            // a row and (0, 1) a column. One pixel with a grey value below 64 is enough.
            for (int x = x0, y = y0; x < shot.width() && y < shot.height(); x += dx, y += dy)
                if (qGray(shot.pixel(x, y)) < 64) return true;
            return false;
        };
        for (int y = 0; y < shot.height(); ++y) QVERIFY2(dark(0, y, 1, 0), qPrintable(QString("row %1").arg(y)));
        for (int x = 0; x < shot.width(); ++x) QVERIFY2(dark(x, 0, 0, 1), qPrintable(QString("column %1").arg(x)));
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) QVERIFY(shot.pixel(x, y) != qRgb(255, 0, 255));
    }

    void KeyboardLettersAndScreenReaderNames() {
        TestConvert w;
        QCOMPARE(test::DuplicateMnemonics(&w), QStringList());
        const std::pair<const char*, const char*> names[] = {
            {"udFirstFrame", "First frame"}, {"udLastFrame", "Last frame"}, {"udDelay", "Delay"},
            {"cmdPickColor", "Pick color"},  {"chkBatchTransparent", "Batch: top-left color transparent"},
        };
        // The ampersand that marks a shortcut letter is removed, so the names are compared as they
        // are read out.
        for (const auto& [control, name] : names)
            QCOMPARE(test::AccessibleName(Child<QWidget>(&w, control)).remove('&'), QString(name));
        // The label is tied to the box, so its shortcut letter moves the focus there.
        QCOMPARE(Child<QLabel>(&w, "Label3")->buddy(), Child<QWidget>(&w, "udDelay"));
    }

    // ---- The canvas ----

    void CanvasPaintsZoomedPixelsAndReportsPictureCoordinates() {
        ucCanvas canvas;
        canvas.resize(40, 30);
        canvas.BackColor(RGBColor(0, 0, 255));
        QVERIFY(canvas.DIB().Create(4, 3, 8));
        std::vector<uint8_t> pal(1024, 0);
        // Palette entries take four bytes in the order blue, green, red and a spare one, so byte 2
        // of entry 1 is at 4 + 2. All the other entries stay black.
        pal[4 + 2] = 255;  // entry 1 red
        canvas.DIB().SetPalette(pal);
        // This is row 1, column 2, the picture's pixel (2, 1).
        canvas.DIB().Row(1)[2] = 1;
        canvas.Zoom(5);
        canvas.Resize();
        QImage shot = canvas.grab().toImage();
        // 20 x 15 centred at (10, 7); pixel (2, 1) covers (20..24, 12..16).
        QCOMPARE(shot.pixelColor(0, 0), QColor(0, 0, 255));
        QCOMPARE(shot.pixelColor(10, 7), QColor(0, 0, 0));
        QCOMPARE(shot.pixelColor(22, 14), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(25, 14), QColor(0, 0, 0));

        QSignalSpy down(&canvas, &ucCanvas::MouseDown);
        QTest::mousePress(&canvas, Qt::LeftButton, Qt::ShiftModifier, QPoint(22, 14));
        QCOMPARE(down.size(), 1);
        // The arguments are the button, the modifier keys, then x and y in picture pixels. With
        // the picture at (10, 7) and zoom 5, the point (22, 14) gives (22 - 10) / 5 = 2 and (14 -
        // 7) / 5 = 1, both rounded down.
        QCOMPARE(down[0][0].toInt(), 1);
        QCOMPARE(down[0][1].toInt(), 1);
        QCOMPARE(down[0][2].toInt(), 2);
        QCOMPARE(down[0][3].toInt(), 1);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(22, 14));
    }

    void PreviewShowsBackgroundThroughTransparencyAndTimesFrames() {
        // As browsers show delays: 0 and 1 as 100 ms, the rest as written.
        const std::pair<int, int> intervals[] = {{0, 100}, {1, 100}, {2, 20}, {4, 40}, {7, 70},
                                                 {250, 2500}, {7000, 70000}};
        // A hundredth is 10 ms. The last pair goes past the 16-bit range, so a result cut to 16
        // bits would show.
        for (const auto& [delay, ms] : intervals) QCOMPARE(cConvertPreview::TimerInterval(delay), ms);

        // Two 2 x 1 frames: frame 1 keeps its picture (disposal 1), frame 2
        // is transparent on its right pixel and restores to the background
        // (disposal 2).
        cGIF gif;
        gif.FrameInsert(1, 2, 1);
        gif.FrameInsert(2, 2, 1);
        for (int16_t n = 1; n <= 2; ++n) {
            uint8_t* pal = gif.lpLocalPalette(n);
            pal[4 * 1 + 2] = 255;  // 1 red
            pal[4 * 2 + 1] = 255;  // 2 green
            gif.FrameDIBXOR(n).SetPalette({pal, 1024});
            gif.FrameDIBXOR(n).Row(0)[0] = uint8_t(n);
            gif.FrameDIBXOR(n).Row(0)[1] = uint8_t(n);
        }
        gif.FrameDisposalMethod(1, 1);
        gif.FrameDisposalMethod(2, 2);
        gif.FrameUseTransparentColor(2, true);
        gif.FrameTransparentColorIndex(2, 2);
        // Both pixels of frame 2 were set to index 2 in the loop. The left one becomes red here,
        // so only the right one keeps the transparent index, and the two ways of getting a red
        // pixel can be told apart.
        gif.FrameDIBXOR(2).Row(0)[0] = 1;
        gif.FrameMask(2, 2);

        cConvertPreview preview;
        cDib canvas;
        const uint32_t blue = RGBColor(0, 0, 255);
        QVERIFY(preview.Start(gif, canvas, blue));
        QCOMPARE(preview.Tick(gif, canvas), int16_t(1));
        QCOMPARE(canvas.PixelColor(1, 0), RGBColor(255, 0, 0));
        QCOMPARE(preview.Tick(gif, canvas), int16_t(2));
        QCOMPARE(canvas.PixelColor(0, 0), RGBColor(255, 0, 0));
        QCOMPARE(canvas.PixelColor(1, 0), RGBColor(255, 0, 0));  // frame 1 shows through
        // After the last frame the preview begins again with the first.
        QCOMPARE(preview.Tick(gif, canvas), int16_t(1));
        preview.LastFrame(1);
        // Frame 2 would be next, but the range now ends at 1, so frame 1 is shown again.
        QCOMPARE(preview.Tick(gif, canvas), int16_t(1));

        cTile tile;
        cDib target;
        QVERIFY(target.Create(4, 4, 24));
        tile.Tile(target, 0, 0, 4, 4, false);  // no pattern: nothing
        QCOMPARE(target.PixelColor(0, 0), 0u);
        QVERIFY(tile.SetPatternFromSolidColor(blue));
        // The area starts at (1, 1) and is 10 wide and 2 high. It is cut off at the right edge of
        // the 4 x 4 picture and fills rows 1 and 2, so (3, 2) is blue while (0, 0) and (3, 3) keep
        // their black.
        tile.Tile(target, 1, 1, 10, 2, true);
        QCOMPARE(target.PixelColor(0, 0), 0u);
        QCOMPARE(target.PixelColor(3, 2), blue);
        QCOMPARE(target.PixelColor(3, 3), 0u);
    }
};

}  // namespace zopra

// The macro supplies main with the application object that the widgets need. The moc file is
// included below because the test class, with its Q_OBJECT, is declared in a source file and not
// in a header.
QTEST_MAIN(zopra::ConvertWindowTest)
#include "ConvertWindowTest.moc"
