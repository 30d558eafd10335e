// The palette window as a user drives it: loading, each palette option,
// the scroll bars and weight boxes, dithering, picking, saving (read back by
// our reader and by giflib) and the failures a user can run into.
#include "PaletteWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <QFileDialog>
#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "../TestSupport.h"
#include "../WindowChecks.h"
#include "../oracle/Corpus.h"
#include "cGIF.h"
#include "cPal32.h"
#include "fPalette.h"
#include "mQtImage.h"
#include "mDialogFile.h"
#include "ucCanvas32.h"
#include "ucUpDownBox.h"

namespace zopra::test {

namespace {

namespace fs = std::filesystem;

// A picture with smooth gradients: many colours, as a photo has.
QImage Photo(int w, int h) {
    // Red grows with x, green with y and blue with both. At 640 x 480 the last pixel gets red 254,
    // green 254 and blue 1118 * 127 / 1120 + 64 = 190, so no channel leaves 0 to 255.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, (x + y) * 127 / (w + h) + 64));
    return img;
}

// The window with its dialogs replaced: file choices come from a list and
// messages are collected.
struct Harness {
    // The comma expression forgets the remembered folders before the window is built, so no test
    // starts with the folders of an earlier one.
    Harness() : w((fPalette::ForgetFolders(), std::make_unique<fPalette>())) {
        // Both callbacks keep the address of this harness, so it has to stay where it was built
        // for as long as the window lives.
        w->SetMessenger([this](QWidget*, int icon, const QString& text) { messages.push_back({icon, text}); });
        w->SetFileChooser([this](QWidget*, const QString& title, const QString&, int, bool open, const QString& start) {
            titles.push_back(title + (open ? " (open)" : " (save)"));
            starts.push_back(start);
            // An empty list answers with an empty path, which is what a cancelled dialog gives.
            // Tests that want a cancel simply queue no choice.
            return choices.empty() ? QString() : choices.takeFirst();
        });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    template <class T>
    T* Get(const QString& name) {
        // A wrong name aborts the run through qFatal, so callers may use the result without a null
        // check.
        T* c = w->findChild<T*>(name);
        if (!c) qFatal("no control %s", qPrintable(name));
        return c;
    }
    QString Text(const QString& name) {
        // Labels are looked up first and line edits second, so one call reads either kind; a name
        // that is neither ends in the abort of Get.
        if (auto* label = w->findChild<QLabel*>(name)) return label->text();
        return Get<QLineEdit>(name)->text();
    }
    bool Enabled(const QString& name) { return Get<QWidget>(name)->isEnabled(); }
    // As a user's click: does nothing on a disabled button.
    void Click(const QString& name) { Get<QAbstractButton>(name)->click(); }
    // Qt picks the file format from the extension in name. The file goes into the harness's
    // temporary folder.
    QString Save(const QImage& img, const QString& name) {
        const QString path = QString::fromStdString((dir / name.toStdString()).string());
        if (!img.save(path)) qFatal("cannot save %s", qPrintable(path));
        return path;
    }
    void Load(const QImage& img, const QString& name = "photo.png") { QVERIFY(w->LoadFile(Save(img, name))); }
    void Option(int i) { Click(QString("optPalette(%1)").arg(i)); }
    // The spy is connected before the click so that the signal cannot be missed. The wait runs the
    // event loop and gives false when 60 seconds pass without the signal.
    bool Dither() {
        QSignalSpy done(w.get(), &fPalette::DitherFinished);
        Click("cmdDither");
        return done.wait(60000);
    }
    // The bytes are copied, so a result stays comparable after the preview has been dithered
    // again.
    QByteArray PreviewBytes() {
        const cDIB32& d = Get<ucCanvas32>("ucPreview")->DIB();
        return QByteArray(reinterpret_cast<const char*>(d.DIBitsPtr()), d.Size());
    }

    std::unique_ptr<fPalette> w;
    std::vector<std::pair<int, QString>> messages;
    // choices is used up from the front, one entry per dialog. titles and starts grow by one entry
    // per dialog, cancelled ones included, so their index is the number of the dialog.
    QStringList choices, titles, starts;
    TempDir dir;
};

}  // namespace

// Runs the same checks for both formats, each in a window of its own, so the first load cannot
// unlock anything for the second.
void PaletteWindowTest::LoadsPngAndJpeg() {
    for (const QString name : {"photo.png", "photo.jpg"}) {
        Harness h;
        QVERIFY(!h.Enabled("fraDither"));
        h.choices << h.Save(Photo(640, 480), name);
        h.Click("cmdLoad");
        QCOMPARE(h.titles, QStringList{"Load file (open)"});
        QCOMPARE(h.Text("lblDimensions"), QString("640 x 480"));
        QCOMPARE(h.Text("lblbpp"), QString("32 bpp (memory DIB)"));
        // 640 * 480 pixels at 3 bytes are 921,600, and 54 bytes of bitmap file headers make
        // 921,654. The size is given for 24 bpp although the picture is held in memory at 32.
        QCOMPARE(h.Text("lblBitmapSize"), QString("921,654 bytes (24 bpp)"));
        QCOMPARE(h.w->ColorDepth(), uint8_t(32));
        QVERIFY(h.Enabled("fraDither"));
        // Loading unlocks the frame of dither settings, but the dither button inside it waits for
        // a palette, and saving and picking wait for a dithered picture.
        QVERIFY(!h.Enabled("cmdDither"));
        QVERIFY(!h.Enabled("cmdSaveGIF"));
        QVERIFY(!h.Enabled("chkPickColor"));
        QCOMPARE(h.Get<ucCanvas32>("ucPreview")->DIB().Width(), 640);
        // Counting on request, and cleared when the box is unticked.
        h.Get<QCheckBox>("chkCountUniqueColors")->setChecked(true);
        // The label groups digits with commas, which toInt would not accept, so they are removed
        // first.
        QVERIFY(h.Text("lblUniqueColors").remove(',').toInt() > 1000);
        h.Get<QCheckBox>("chkCountUniqueColors")->setChecked(false);
        QCOMPARE(h.Text("lblUniqueColors"), QString());
    }
}

void PaletteWindowTest::EveryPaletteOptionDithers() {
    Harness h;
    h.Load(Photo(640, 480));
    h.Get<QCheckBox>("chkCountUniqueColors")->setChecked(true);
    // The limit is set before any option is chosen, because changing it later would clear the
    // palette built by then.
    h.Get<ucUpDownBox>("sbOptimalEntries")->Value(12);
    struct Case {
        int option, entries, bpp;
        const char* size;
    };
    // Each size is the pixels plus 54 bytes of headers plus 4 bytes per colour of the full depth.
    // At 1 bpp that is 80 * 480 + 54 + 8 = 38,462. The 12 entry palette is charged for all 16
    // colours of 4 bpp: 153,600 + 54 + 64 = 153,718.
    const Case cases[] = {
        {0, 2, 1, "38,462 bytes (1 bpp)"},     {1, 16, 4, "153,718 bytes (4 bpp)"},
        {2, 256, 8, "308,278 bytes (8 bpp)"},  {3, 125, 8, "308,278 bytes (8 bpp)"},
        {4, 256, 8, "308,278 bytes (8 bpp)"},  {5, 12, 4, "153,718 bytes (4 bpp)"},
    };
    for (const Case& c : cases) {
        h.Option(c.option);
        QCOMPARE(h.w->PaletteType(), int16_t(c.option));
        // The octree may end with fewer colours than the limit, so 9 to 12 entries pass. The other
        // options must give their exact number.
        if (c.option == 5) QVERIFY(h.w->Palette().MaxCount() <= c.entries && h.w->Palette().MaxCount() > 8);
        else QCOMPARE(h.w->Palette().MaxCount(), c.entries);
        QVERIFY(h.Enabled("cmdDither"));
        // A new palette allows dithering but locks saving and picking again, also when the case
        // before had just unlocked them.
        QVERIFY(!h.Enabled("cmdSaveGIF"));
        QVERIFY(!h.Enabled("chkPickColor"));
        QVERIFY(h.Dither());
        QCOMPARE(h.Text("lblbpp"), QString("%1 bpp (virtual color depth)").arg(c.bpp));
        QCOMPARE(h.Text("lblBitmapSize"), QString(c.size));
        // Dithering may leave palette entries unused but can bring in no colour from outside, so
        // the palette size is the upper bound.
        QVERIFY(h.Text("lblUniqueColors").remove(',').toInt() <= h.w->Palette().MaxCount());
        QVERIFY(h.Enabled("cmdSaveGIF"));
        QVERIFY(h.Enabled("chkPickColor"));
        QVERIFY(h.Get<QFrame>("shpSelect")->isVisible());
        // Each dithering puts the selection back on entry 0, whose cell is at the grid's origin.
        QCOMPARE(h.Get<QFrame>("shpSelect")->pos(), QPoint(0, 0));
    }
    // Another palette hides the selection and locks picking again.
    h.Option(0);
    QVERIFY(!h.Get<QFrame>("shpSelect")->isVisible());
    QVERIFY(!h.Enabled("chkPickColor"));
}

// The two boxes behave differently: a halftone value builds its palette at once, while a new
// octree limit only clears the palette and leaves the rebuild to the user.
void PaletteWindowTest::NumberBoxesSetTheirPalettes() {
    Harness h;
    h.Load(Photo(64, 48));
    auto* halftone = h.Get<ucUpDownBox>("sbHalftoneLevels");
    QCOMPARE(h.Text("txtHalftoneLevels"), QString("125"));
    // The value is the number of colours, the cube of the levels per channel: 8, 27, 64 and 216.
    // The 125 of 5 levels is the starting value checked above.
    for (int v : {2, 3, 4, 6}) {
        halftone->Value(v * v * v);  // selects the halftone option and rebuilds it
        QCOMPARE(h.Text("txtHalftoneLevels"), QString::number(v * v * v));
        QVERIFY(h.Get<QRadioButton>("optPalette(3)")->isChecked());
        QCOMPARE(h.w->Palette().MaxCount(), v * v * v);
    }
    // Page Down takes ten entries off, and the palette is cleared until an
    // option is chosen again.
    h.Option(5);
    QVERIFY(h.w->Palette().MaxCount() > 0);
    auto* entries = h.Get<ucUpDownBox>("sbOptimalEntries");
    QTest::keyClick(entries, Qt::Key_PageDown);
    // The box starts at 256, so ten off gives 246; the Down key below takes off one more.
    QCOMPARE(entries->Value(), 246);
    QCOMPARE(h.Text("txtOptimalEntries"), QString("246"));
    QCOMPARE(h.w->Palette().MaxCount(), 0);
    QVERIFY(!h.Get<QRadioButton>("optPalette(5)")->isChecked());
    QVERIFY(!h.Enabled("cmdDither"));
    QTest::keyClick(entries, Qt::Key_Down);
    QCOMPARE(entries->Value(), 245);
}

// Tries the same value by key, by spin button and by typing, since all three have to obey the
// box's own steps and limits.
void PaletteWindowTest::NumberBoxesStepUpAndTakeTyping() {
    Harness h;
    h.Load(Photo(64, 48));
    struct Case {
        const char* box;
        int start, up, pageUp;  // after Up from start, then after Page Up
        const char* typed;
        int typedValue;  // after typing and Return
        const char* text;
    };
    // The halftone box moves from cube to cube, so Up takes 27 to 64, and Page Up ends at the
    // largest, 216. Typed 100 lies 36 from 64 and 25 from 125, so it becomes 125. Noise stops at
    // 25. Zoom goes in steps of 100, and ten of them from 300 would pass its limit of 1000.
    const Case cases[] = {
        {"sbOptimalEntries", 100, 101, 111, "12", 12, "12"},
        {"sbHalftoneLevels", 27, 64, 216, "100", 125, "125"},  // on the nearest cube
        {"sbNoise", 5, 6, 16, "30", 25, "25"},
        {"sbZoom", 200, 300, 1000, "400", 400, "400%"},
    };
    for (const Case& c : cases) {
        auto* box = h.Get<ucUpDownBox>(c.box);
        box->Value(c.start);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(box->Value(), c.up);
        QTest::keyClick(box, Qt::Key_PageUp);
        QCOMPARE(box->Value(), c.pageUp);
        // The upper spin button raises the number as the Up key does.
        box->Value(c.start);
        // The point is 4 pixels in from the right edge, where the spin buttons are: a quarter of
        // the way down hits the upper one, three quarters the lower one.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 4));
        QCOMPARE(box->Value(), c.up);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() * 3 / 4));
        QCOMPARE(box->Value(), c.start);
        // With everything selected the typed digits replace the old number instead of being added
        // to it.
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY2(box->Value() == c.typedValue, c.box);
        QCOMPARE(box->TextBox()->text(), QString(c.text));
    }
    // The box holds percent and the preview a factor, so 400 arrives as 4.
    QCOMPARE(h.Get<ucCanvas32>("ucPreview")->Zoom(), 4);
    // The noise and zoom cases ran after the halftone case, so this also shows that they leave the
    // palette alone.
    QCOMPARE(h.w->Palette().MaxCount(), 125);  // the typed cube size was applied
}

// Types into the red box key by key, because the filtering and the limit act on each keystroke.
void PaletteWindowTest::WeightBoxesTakeDigitsUpTo1000() {
    Harness h;
    h.Load(Photo(64, 48));
    auto* red = h.Get<QLineEdit>("txtRGBWeight(0)");
    struct Case {
        const char* typed;
        const char* text;
        bool allSelected;
    };
    // 1234 passes the limit with its last digit, becomes 1000 and is selected whole, so the next
    // digit starts a new number. Letters and the minus sign are dropped without disturbing the
    // digits around them.
    const Case cases[] = {{"1234", "1000", true}, {"12x3", "123", false}, {"9-9", "99", false}, {"", "", false}};
    for (const Case& c : cases) {
        // The palette is built anew for each case; otherwise the check that a weight change clears
        // it would pass on one already empty.
        h.Option(4);
        red->clear();
        QTest::keyClicks(red, c.typed);
        QCOMPARE(red->text(), QString(c.text));
        // An empty box has an empty selection equal to its text, so hasSelectedText is needed to
        // tell it from a box with all its text selected.
        QCOMPARE(red->selectedText() == red->text() && red->hasSelectedText(), c.allSelected);
        QCOMPARE(h.w->Palette().MaxCount(), 0);  // a weight change clears the palette
    }
    // The last case left the box empty, so Backspace has nothing to delete here and must simply be
    // harmless.
    QTest::keyClick(red, Qt::Key_Backspace);
    h.Click("cmdUseDefaultWeights");
    // The three weights are joined without a separator: 360, 436 and 341.
    QCOMPARE(h.Text("txtRGBWeight(0)") + h.Text("txtRGBWeight(1)") + h.Text("txtRGBWeight(2)"), QString("360436341"));
    // The weights reach the octree: green alone at 0 merges every green.
    h.Click("cmdResetWeights");
    QCOMPARE(h.Text("txtRGBWeight(0)") + h.Text("txtRGBWeight(1)") + h.Text("txtRGBWeight(2)"),
             QString("100010001000"));
    h.Option(5);
    const int full = h.w->Palette().MaxCount();
    // All three weights go to 0, and the palette is then compared with the one built at 1000 each.
    h.Get<QLineEdit>("txtRGBWeight(1)")->setText("0");
    h.Get<QLineEdit>("txtRGBWeight(0)")->setText("0");
    h.Get<QLineEdit>("txtRGBWeight(2)")->setText("0");
    // The weight changes cleared the palette, so the option has to be chosen again to build one
    // with the new weights.
    h.Option(5);
    QVERIFY(h.w->Palette().MaxCount() < full);
}

// Enter in any box of the window applies what was typed there and presses
// no button: no button of the window is a default button.
void PaletteWindowTest::EnterAppliesTheTypedValueOnly() {
    Harness h;
    h.Load(Photo(64, 48));
    const auto weights = [&] {
        return h.Text("txtRGBWeight(0)") + "/" + h.Text("txtRGBWeight(1)") + "/" + h.Text("txtRGBWeight(2)");
    };
    // The cases build on each other: the weights typed in the first two must still stand after
    // each later box, which shows that Enter there did not press a button that sets weights.
    const struct {
        const char* box;
        const char* typed;
        const char* weights;  // the weights afterwards
    } cases[] = {
        {"txtRGBWeight(0)", "500", "500/1000/1000"},
        {"txtRGBWeight(2)", "20", "500/1000/20"},
        {"txtNoise", "7", "500/1000/20"},
        {"txtOptimalEntries", "100", "500/1000/20"},
        {"txtHalftoneLevels", "27", "500/1000/20"},
        {"lblZoom", "300", "500/1000/20"},
    };
    for (const auto& c : cases) {
        auto* box = h.Get<QLineEdit>(c.box);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        // Return and the keypad's Enter are separate keys in Qt, and a dialog reacts to both, so
        // both are pressed.
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
        // A dialog that took the key as its OK or Cancel would have closed by now.
        QVERIFY2(h.w->isVisible(), c.box);
        QCOMPARE(weights(), QString(c.weights));
        // Only the start is compared because the zoom box adds a percent sign: typed 300 reads
        // 300%.
        QVERIFY2(box->text().startsWith(c.typed), qPrintable(box->text()));
    }
    QCOMPARE(h.Get<ucUpDownBox>("sbNoise")->Value(), 7);
    QCOMPARE(h.Get<ucUpDownBox>("sbOptimalEntries")->Value(), 100);
    QCOMPARE(h.Get<ucUpDownBox>("sbZoom")->Value(), 300);
    // autoDefault is checked as well, since in a dialog such a button becomes the default one when
    // it gets the focus.
    for (QPushButton* b : h.w->findChildren<QPushButton*>()) {
        QVERIFY2(!b->isDefault(), qPrintable(b->objectName()));
        QVERIFY2(!b->autoDefault(), qPrintable(b->objectName()));
    }
}

// Compares the preview's bytes with those of a plain dithering to tell whether a setting took
// part, and the save button to tell whether changing it asked for a new run.
void PaletteWindowTest::DiffusionAndNoiseSettings() {
    Harness h;
    h.Load(Photo(160, 120));
    h.Option(1);
    QVERIFY(h.Dither());
    const QByteArray plain = h.PreviewBytes();
    QVERIFY(h.Dither());
    QCOMPARE(h.PreviewBytes(), plain);  // every dithering starts from the original

    // Each setting asks for a new dithering before saving.
    for (const char* name : {"chkDiffuseError", "chkNoise"}) {
        // Each round needs a fresh dithering, because the clicks of the round before have locked
        // saving.
        QVERIFY(h.Dither());
        QVERIFY(h.Enabled("cmdSaveGIF"));
        h.Click(name);
        QVERIFY(!h.Enabled("cmdSaveGIF"));
        // The second click restores the box, so both settings are off again for the comparisons
        // below.
        h.Click(name);
    }
    QVERIFY(h.Dither());
    // The level is changed while the noise box is unticked: that still locks saving, though the
    // result of the next dithering stays the same.
    h.Get<ucUpDownBox>("sbNoise")->Value(12);
    QCOMPARE(h.Text("txtNoise"), QString("12"));
    QVERIFY(!h.Enabled("cmdSaveGIF"));
    QVERIFY(h.Dither());
    QCOMPARE(h.PreviewBytes(), plain);  // noise needs the box ticked too

    h.Get<QCheckBox>("chkNoise")->setChecked(true);
    QVERIFY(h.Dither());
    const QByteArray noisy = h.PreviewBytes();
    QVERIFY(noisy != plain);
    h.Get<ucUpDownBox>("sbNoise")->Value(0);
    QVERIFY(h.Dither());
    QCOMPARE(h.PreviewBytes(), plain);  // ticked at level 0: no noise

    h.Get<QCheckBox>("chkNoise")->setChecked(false);
    // Noise is switched off first, so a difference from the plain picture can come only from the
    // error diffusion.
    h.Get<QCheckBox>("chkDiffuseError")->setChecked(true);
    QVERIFY(h.Dither());
    QVERIFY(h.PreviewBytes() != plain);
    QVERIFY(h.Enabled("cmdSaveGIF"));
}

// Follows the selection frame through its position in the palette grid, where each entry has a
// cell of 8 pixels and a row holds 16 entries.
void PaletteWindowTest::PicksEntriesInsideTheDitheredImageOnly() {
    Harness h;
    // Four flat quarters in grey levels of the 16-grey palette: entries 0 and
    // 5 at the top, 10 and 15 below.
    QImage img(40, 40, QImage::Format_RGB32);
    // The 16 greys are 17 apart, so 85, 170 and 255 are exactly entries 5, 10 and 15. Dithering
    // then has no error to spread and each quarter stays a single entry.
    const int greys[4] = {0, 85, 170, 255};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Integer division turns a position into its quarter: (30, 5) gives 0 * 2 + 1 = 1,
            // grey 85, and (5, 30) gives 1 * 2 + 0 = 2, grey 170.
            const int g = greys[(y / 20) * 2 + x / 20];
            img.setPixelColor(x, y, QColor(g, g, g));
        }
    h.Load(img);
    auto* preview = h.Get<ucCanvas32>("ucPreview");
    auto* select = h.Get<QFrame>("shpSelect");
    h.Option(1);
    // The signal is emitted directly, with image coordinates, which tests the window's own
    // handling apart from the canvas's mapping.
    emit preview->MouseDown(1, 0, 30, 30);  // before dithering: ignored
    QVERIFY(!select->isVisible());
    QVERIFY(h.Dither());

    h.Get<QCheckBox>("chkPickColor")->setChecked(true);
    QCOMPARE(preview->WorkMode(), 1);
    QWidget* canvas = preview->Canvas();
    // The 40 x 40 image is centred in the canvas at zoom 1: canvas (x, y)
    // is image (x, y).
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(30, 5));
    QCOMPARE(select->pos(), QPoint(5 * 8, 0));  // top right: entry 5
    QTest::mouseMove(canvas, QPoint(30, 30));    // moving with the button held follows
    QCOMPARE(select->pos(), QPoint(15 * 8, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(30, 30));
    // The first argument holds the buttons: 0 here, so the selection stays, and 1 in the next
    // move, which takes it to entry 10.
    emit preview->MouseMove(0, 0, 5, 30);       // moves without the button do nothing
    QCOMPARE(select->pos(), QPoint(15 * 8, 0));
    emit preview->MouseMove(1, 0, 5, 30);
    QCOMPARE(select->pos(), QPoint(10 * 8, 0));
    // One point just beyond each edge of the 40 x 40 image. Reading the entry there would go
    // outside the picture, so the selection must stay on entry 10.
    for (const QPoint outside : {QPoint(-1, 5), QPoint(40, 5), QPoint(5, 40), QPoint(5, -1)}) {
        emit preview->MouseDown(1, 0, outside.x(), outside.y());
        QCOMPARE(select->pos(), QPoint(10 * 8, 0));
    }
    // At zoom 3 the canvas fills the control and maps through the scroll.
    h.Get<ucUpDownBox>("sbZoom")->Value(300);
    QCOMPARE(h.Text("lblZoom"), QString("300%"));
    const cCanvasView& view = preview->View();
    // At zoom 3 image pixel 35 covers 105 to 107 of the zoomed picture, so 3 * 35 + 1 = 106 is its
    // middle. Taking off the scroll turns that into a canvas position. Pixel (35, 35) lies in the
    // quarter of entry 15.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(3 * 35 + 1 - int(view.ScrollX()), 3 * 35 + 1 - int(view.ScrollY())));
    QCOMPARE(select->pos(), QPoint(15 * 8, 0));
    // Unticked: no picking, and the canvas pans again.
    h.Get<QCheckBox>("chkPickColor")->setChecked(false);
    QCOMPARE(preview->WorkMode(), 0);
    // Pixel (0, 0) would select entry 0, so an unmoved frame proves that picking is off.
    emit preview->MouseDown(1, 0, 0, 0);
    QCOMPARE(select->pos(), QPoint(15 * 8, 0));
}

// Saves the same dithered picture three times with different transparency settings and reads each
// file back twice, so an error shared by our writer and our reader still shows up in giflib.
void PaletteWindowTest::SavesTheDitheredPicture() {
    Harness h;
    h.Load(Photo(90, 70), "photo.jpg");
    // The limit comes before the option, since changing it would clear the palette again.
    h.Get<ucUpDownBox>("sbOptimalEntries")->Value(20);
    h.Option(5);
    QVERIFY(h.Dither());
    const cPal32& pal = h.w->Palette();
    const int entries = pal.MaxCount();
    // The entry under image pixel (80, 60), which is the one the picking cases click on.
    const uint8_t picked = h.w->Dither().PalID(80, 60);
    struct Case {
        bool useTransparent, pick;
        int transparent;  // -1: none
    };
    // A picked entry counts only with the transparency box ticked. Ticked without a pick, entry 0
    // is used, and ticked with a pick, the picked one.
    const Case cases[] = {{false, true, -1}, {true, false, 0}, {true, true, picked}};
    for (const Case& c : cases) {
        h.Get<QCheckBox>("chkUseTransparent")->setChecked(c.useTransparent);
        if (c.pick) {
            h.Get<QCheckBox>("chkPickColor")->setChecked(true);
            emit h.Get<ucCanvas32>("ucPreview")->MouseDown(1, 0, 80, 60);
        } else {
            // The case before left the selection on the picked entry; it has to return to the
            // first cell for index 0 to be the expected one.
            h.Get<QFrame>("shpSelect")->move(0, 0);  // as after dithering
        }
        const fs::path file = h.dir / "out";
        h.choices << QString::fromStdString(file.string());
        h.Click("cmdSaveGIF");
        QCOMPARE(h.titles.last(), QString("Save GIF (save)"));
        const fs::path saved = h.dir / "out.gif";  // the extension is added
        QVERIFY(fs::exists(saved));
        QCOMPARE(h.Text("lblFileSize"), QLocale(QLocale::English).toString(qlonglong(fs::file_size(saved))) + " bytes");

        cGIF gif;
        // The status text is compared with an empty string instead of testing for success, so a
        // failing test prints the reader's reason.
        QCOMPARE(QString::fromStdString(gif.LoadFromFile(saved).Text()), QString());
        QCOMPARE(gif.FramesCount(), int16_t(1));
        QCOMPARE(gif.FrameUseTransparentColor(1), c.transparent >= 0);
        if (c.transparent >= 0) QCOMPARE(int(gif.FrameTransparentColorIndex(1)), c.transparent);
        // A GIF colour table has a power of two as its size, so the file may hold more entries
        // than the palette: 20 colours need a table of 32.
        QVERIFY(gif.GlobalPaletteEntries() >= entries);
        // Only the three colour bytes are compared; the fourth byte of an entry is left out.
        for (int i = 0; i < entries; ++i)
            QCOMPARE(std::memcmp(gif.lpGlobalPalette() + 4 * i, pal.PalettePtr() + 4 * i, 3), 0);
        const cDib& pixels = gif.FrameDIBXOR(1);
        QCOMPARE(pixels.Width(), 90);
        QCOMPARE(std::memcmp(pixels.lpBits(), h.w->Dither().PalIDPtr(), size_t(pixels.Size())), 0);

        // giflib sees the same picture and colours.
        corpus::Giflib g(saved);
        QVERIFY2(g.Ok(), g.Why().c_str());
        QCOMPARE(g->ImageCount, 1);
        QCOMPARE(g->SWidth, 90);
        GraphicsControlBlock gcb;
        // giflib reports an error when the frame has no control extension. The gcb is read only
        // after success, and -1 stands for no transparency in both cases.
        const bool hasGcb = DGifSavedExtensionToGCB(g.Get(), 0, &gcb) == GIF_OK;
        QCOMPARE(hasGcb ? gcb.TransparentColor : -1, c.transparent);
        const ColorMapObject* map = g->SColorMap;
        QVERIFY(map && map->ColorCount >= entries);
        const SavedImage& image = g->SavedImages[0];
        // A grid of 10 x 10 pixels is enough here, as the full index data was compared above. The
        // aim is to follow an index through the file's palette to the colour on screen.
        for (int y = 0; y < 70; y += 7)
            for (int x = 0; x < 90; x += 9) {
                const uint8_t idx = image.RasterBits[y * 90 + x];
                QCOMPARE(idx, h.w->Dither().PalID(x, y));
                const cDIB32& shown = h.Get<ucCanvas32>("ucPreview")->DIB();
                // The preview has 4 bytes per pixel, blue first. Pixel (9, 7) is at (7 * 90 + 9) *
                // 4 = 2556, with red at 2558.
                const uint8_t* px = shown.DIBitsPtr() + (y * 90 + x) * 4;
                QCOMPARE(map->Colors[idx].Red, px[2]);
                QCOMPARE(map->Colors[idx].Green, px[1]);
                QCOMPARE(map->Colors[idx].Blue, px[0]);
            }
    }
    QVERIFY(h.messages.empty());
    // A cancelled dialog saves nothing.
    const auto before = fs::last_write_time(h.dir / "out.gif");
    h.Click("cmdSaveGIF");
    QCOMPARE(fs::last_write_time(h.dir / "out.gif"), before);
}

// A first save that works puts a size on the label, so the failed one after it can be seen to
// leave that size in place.
void PaletteWindowTest::SaveFailureIsReported() {
    Harness h;
    h.Load(Photo(30, 20));
    h.Option(0);
    QVERIFY(h.Dither());
    QVERIFY(h.w->SaveGIF(QString::fromStdString((h.dir / "first.gif").string())));
    const QString size = h.Text("lblFileSize");
    // The parent folder does not exist, so the file cannot be created.
    h.choices << QString::fromStdString((h.dir / "no-such-folder" / "x.gif").string());
    h.Click("cmdSaveGIF");
    QCOMPARE(h.messages.size(), size_t(1));
    QCOMPARE(h.messages[0].first, int(QMessageBox::Warning));
    QCOMPARE(h.messages[0].second, QString("Unexpected error saving GIF file."));
    QCOMPARE(h.Text("lblFileSize"), size);
    // The folder holds only the picture and the first save: the failed one left no file behind and
    // did not create the missing folder.
    QCOMPARE(Listing(h.dir.Path()), (std::vector<std::string>{"first.gif", "photo.png"}));
}

// Sets up a dithered picture first, so that each failure can be checked to leave picture, palette,
// depth and save button as they were. The image pasted at the end then replaces them all.
void PaletteWindowTest::UnreadableFileAndClipboard() {
    Harness h;
    h.Load(Photo(64, 48));
    h.Option(1);
    QVERIFY(h.Dither());
    const QByteArray shown = h.PreviewBytes();

    const fs::path bad = h.dir / "broken.png";
    // The file begins like a PNG and then breaks off, so it exists and can be opened but not
    // decoded. The missing file below covers the other kind of failure.
    WriteBytes(bad, {0x89, 'P', 'N', 'G', 1, 2, 3});
    h.choices << QString::fromStdString(bad.string()) << QString::fromStdString((h.dir / "missing.jpg").string());
    h.Click("cmdLoad");
    h.Click("cmdLoad");
    QCOMPARE(h.messages.size(), size_t(2));
    // The window says the loader's own reason, once.
    for (const auto& [name, message] : {std::pair{"broken.png", h.messages[0].second},
                                        std::pair{"missing.jpg", h.messages[1].second}}) {
        cDIB32 scratch;
        const cStatus loaded = LoadImageFile(h.dir / name, scratch);
        QVERIFY(!loaded);
        // The message ends in a full stop of its own, so those at the end of the reason are
        // removed to avoid two in a row.
        QString reason = QString::fromStdString(loaded.Text());
        while (reason.endsWith('.')) reason.chop(1);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(message, QString("Unable to load \"%1\": %2.").arg(name, reason));
    }
    QVERIFY(h.messages[1].second.contains("no such file"));
    // Nothing changed.
    QCOMPARE(h.w->ColorDepth(), uint8_t(4));
    QCOMPARE(h.Text("lblDimensions"), QString("64 x 48"));
    QCOMPARE(h.PreviewBytes(), shown);
    QVERIFY(h.Get<QRadioButton>("optPalette(1)")->isChecked());
    QVERIFY(h.Enabled("cmdSaveGIF"));

    // The clipboard outlives a single test, so it is emptied here rather than taken to be empty.
    QGuiApplication::clipboard()->clear();
    h.Click("cmdPasteFromClipboard");
    QCOMPARE(h.messages.size(), size_t(3));
    QCOMPARE(h.messages[2], (std::pair<int, QString>(QMessageBox::Information, "Empty clipboard")));
    QCOMPARE(h.PreviewBytes(), shown);

    // Text is no picture, and the message says so.
    QGuiApplication::clipboard()->setText("some words");
    h.Click("cmdPasteFromClipboard");
    QCOMPARE(h.messages.size(), size_t(4));
    QCOMPARE(h.messages[3],
             (std::pair<int, QString>(QMessageBox::Information, "The clipboard holds text, not a picture.")));
    QCOMPARE(h.PreviewBytes(), shown);

    QGuiApplication::clipboard()->setImage(Photo(33, 22));
    h.Click("cmdPasteFromClipboard");
    QCOMPARE(h.Text("lblDimensions"), QString("33 x 22"));
    QCOMPARE(h.Text("lblbpp"), QString("32 bpp (memory DIB)"));
    // A new picture takes the palette, its option, the selection and the right to save with it,
    // since all of them belonged to the old one.
    QCOMPARE(h.w->Palette().MaxCount(), 0);
    QVERIFY(!h.Get<QRadioButton>("optPalette(1)")->isChecked());
    QVERIFY(!h.Enabled("cmdSaveGIF"));
    QVERIFY(!h.Get<QFrame>("shpSelect")->isVisible());
}

void PaletteWindowTest::ZoomAndLockingWhileDithering() {
    Harness h;
    h.Load(Photo(2400, 1800));
    auto* preview = h.Get<ucCanvas32>("ucPreview");
    // A picture larger than the preview shows scroll bars, which take
    // their room from it.
    auto* across = preview->findChild<QScrollBar*>("sbScrollX");
    auto* down = preview->findChild<QScrollBar*>("sbScrollY");
    QVERIFY(across && down);
    QVERIFY(across->isVisible() && down->isVisible());
    // The vertical bar stands beside the canvas, so its width is taken off the visible part. What
    // remains of the zoomed picture is the scroll range: 2400 - room at zoom 1 and 24000 - room at
    // zoom 10.
    const int room = preview->width() - down->width();
    QCOMPARE(preview->View().MaxScrollX(), double(2400 - room));
    h.Get<ucUpDownBox>("sbZoom")->Value(1000);
    QCOMPARE(preview->Zoom(), 10);
    QCOMPARE(h.Text("lblZoom"), QString("1000%"));
    QCOMPARE(preview->View().MaxScrollX(), double(24000 - room));
    QCOMPARE(across->maximum(), 24000 - room);
    // The wheel scrolls down, with Shift across, and the arrow keys step,
    // once the preview has the focus; the bars follow.
    {
        const double x = preview->View().ScrollX(), y = preview->View().ScrollY();
        const QPointF at(100, 100);
        // A vertical delta of -120 is one notch of the wheel towards the user.
        QWheelEvent turn(at, preview->Canvas()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview->Canvas(), &turn);
        QVERIFY(preview->View().ScrollY() > y);
        QCOMPARE(down->value(), qRound(preview->View().ScrollY()));
        // The notch goes the other way here, so with Shift the view must move left. There is room
        // for that because zooming has kept the view away from the left edge.
        QWheelEvent shifted(at, preview->Canvas()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::ShiftModifier,
                            Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview->Canvas(), &shifted);
        QVERIFY(preview->View().ScrollX() < x);
        preview->setFocus();
        // The focus given to the preview has to arrive at its canvas, which is where the key press
        // is sent.
        QVERIFY(preview->Canvas()->hasFocus());
        const double left = preview->View().ScrollX();
        QTest::keyClick(preview->Canvas(), Qt::Key_Right);
        QVERIFY(preview->View().ScrollX() > left);
        QCOMPARE(across->value(), qRound(preview->View().ScrollX()));
    }
    // Dragging the zoomed picture pans it.
    QSignalSpy scrolled(preview, &ucCanvas32::Scroll);
    const double before = preview->View().ScrollX();
    QTest::mousePress(preview->Canvas(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(preview->Canvas(), QPoint(150, 100));
    QTest::mouseRelease(preview->Canvas(), Qt::LeftButton, {}, QPoint(150, 100));
    // Dragging from 200 to 150 pulls the picture 50 pixels left, so the view moves right by 50.
    // Press and release add no scroll of their own.
    QCOMPARE(preview->View().ScrollX(), before + 50);
    QCOMPARE(scrolled.count(), 1);
    h.Option(5);
    h.Get<QCheckBox>("chkDiffuseError")->setChecked(true);
    // The harness's Dither would wait for the end, but the locked window has to be looked at while
    // the worker runs, so the click and the wait are separate here.
    QSignalSpy done(h.w.get(), &fPalette::DitherFinished);
    h.Click("cmdDither");
    // The window answers while the worker runs, with its inputs locked.
    QVERIFY(h.w->Busy());
    for (const char* name : {"cmdLoad", "cmdPasteFromClipboard", "fraDither", "chkCountUniqueColors"})
        QVERIFY2(!h.Enabled(name), name);
    // The window must stay open, as the worker is still busy for it.
    h.w->reject();  // closing waits for the end
    QVERIFY(h.w->isVisible());
    QVERIFY(done.wait(120000));
    QVERIFY(!h.w->Busy());
    // Picking and saving are in this list as well, because the finished dithering unlocks them.
    for (const char* name : {"cmdLoad", "cmdPasteFromClipboard", "fraDither", "chkPickColor", "cmdSaveGIF"})
        QVERIFY2(h.Enabled(name), name);
    QCOMPARE(h.w->Dither().PalIDWidth(), 2400);
}

void PaletteWindowTest::FitToWindowShrinksTheWholePicture() {
    Harness h;
    h.Load(Photo(2400, 1800));
    auto* preview = h.Get<ucCanvas32>("ucPreview");
    QVERIFY(preview->View().CanScroll());
    h.Click("chkFitToWindow");
    QVERIFY(preview->FitMode());
    QVERIFY(!h.Enabled("sbZoom"));
    const cCanvasView& view = preview->View();
    QVERIFY(!view.CanScroll());
    QVERIFY(view.CanvasW() <= preview->width() && view.CanvasH() <= preview->height());
    // At least one side has to fill the preview, otherwise the picture would be smaller than it
    // needs to be. The other may stay short to keep the proportions.
    QVERIFY(view.CanvasW() == preview->width() || view.CanvasH() == preview->height());
    // The canvas's far corner is the picture's.
    QVERIFY(std::abs(view.ImageX(view.CanvasX() + view.CanvasW() - 1) - 2399) <= 2400 / view.CanvasW() + 1);
    QVERIFY(std::abs(view.ImageY(view.CanvasY() + view.CanvasH() - 1) - 1799) <= 1800 / view.CanvasH() + 1);
    // It follows the window's size.
    const int before = view.CanvasW();
    h.w->resize(h.w->width() + 200, h.w->height() + 150);
    // The resize takes effect only as events are handled, so the check is repeated until it holds
    // or times out. It relies on view showing the preview's current state.
    QTRY_VERIFY(view.CanvasW() > before);
    h.Click("chkFitToWindow");
    QVERIFY(h.Enabled("sbZoom"));
    QVERIFY(preview->View().CanScroll());
}

// Tests the layout at three sizes: as opened, at its smallest and enlarged. The bounds are in Qt's
// device independent pixels.
void PaletteWindowTest::LayoutFitsSmallScreensAndGrows() {
    Harness h;
    h.Load(Photo(64, 48));
    // Opened on the test screen, it fits there with room for a title bar.
    const QRect screen = h.w->screen()->availableGeometry();
    // The window's height leaves out the title bar, so 20 pixels are kept free for it.
    QVERIFY(h.w->width() <= screen.width() && h.w->height() + 20 <= screen.height());
    // At its smallest it fits a screen of 1280 x 1024 at scale 2 (640 x 512
    // of these pixels, less the frame), and every control is in sight.
    const QSize least = h.w->minimumSize().expandedTo(h.w->minimumSizeHint());
    QVERIFY2(least.width() <= 630 && least.height() <= 470,
             qPrintable(QString("%1 x %2").arg(least.width()).arg(least.height())));
    QVERIFY(h.w->maximumSize().width() > least.width() && h.w->maximumSize().height() > least.height());
    h.w->resize(least);
    QTRY_COMPARE(h.w->size(), least);
    // The layout is applied at once, so the positions measured below are those of the new size.
    h.w->layout()->activate();
    for (const char* name : {"ucPreview", "sbZoom", "chkFitToWindow", "chkPickColor", "chkCountUniqueColors", "cmdLoad",
                             "cmdPasteFromClipboard", "chkUseTransparent", "cmdDither", "cmdSaveGIF", "lblFileSize"}) {
        QWidget* c = h.Get<QWidget>(name);
        // The control's rectangle is translated into window coordinates and must lie inside as a
        // whole; one cut off at the edge fails.
        QVERIFY2(c->isVisible() && h.w->rect().contains(QRect(c->mapTo(h.w.get(), QPoint(0, 0)), c->size())), name);
    }
    // The settings that do not fit scroll into sight.
    auto* scroll = h.Get<QScrollArea>("scrSettings");
    QWidget* last = h.Get<QWidget>("cmdResetWeights");
    scroll->ensureWidgetVisible(last);
    // The position is taken relative to the viewport, the part that is visible, so a control
    // scrolled out would have coordinates outside its rectangle.
    const QRect seen(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    QVERIFY(scroll->viewport()->rect().contains(seen));
    // The arrow keys among the palette options bring the option chosen
    // into sight.
    scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    auto* first = h.Get<QRadioButton>("optPalette(0)");
    first->setFocus();
    // Each press moves the focus to the next option, so the receiver is looked up anew every time.
    // Five presses lead from option 0 to option 5.
    for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QApplication::processEvents();
    auto* chosen = h.Get<QRadioButton>("optPalette(5)");
    QVERIFY(chosen->hasFocus());
    QVERIFY(scroll->viewport()->rect().contains(QRect(chosen->mapTo(scroll->viewport(), QPoint(0, 0)), chosen->size())));
    // A larger window gives the preview the room.
    const QSize small = h.Get<QWidget>("ucPreview")->size();
    h.w->resize(least + QSize(300, 200));
    QTRY_COMPARE(h.w->size(), least + QSize(300, 200));
    h.w->layout()->activate();
    const QSize large = h.Get<QWidget>("ucPreview")->size();
    // The preview has to get all 200 pixels of added height but only 250 of the 300 in width, so
    // the other column may grow a little.
    QVERIFY(large.width() >= small.width() + 250 && large.height() >= small.height() + 200);
}

// Paints the grid into an image with the screen's own pixel density and compares pixel by pixel,
// because blurred or missing lines at a ratio such as 1.5 would not show in logical pixels.
void PaletteWindowTest::PaletteGridIsSharpAtTheScreensRatio() {
    Harness h;
    h.Load(Photo(64, 48));
    h.Option(1);  // 16 greys
    auto* grid = h.Get<QLabel>("iPalette");
    const double ratio = grid->devicePixelRatioF();
    QImage shot(grid->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(ratio);
    // Magenta occurs in neither the greys nor the workspace colour, so a pixel the grid failed to
    // paint counts as wrong.
    shot.fill(QColor(255, 0, 255));  // left where nothing is painted
    // Without the flag for the window background, Qt does not fill the area first, so gaps stay
    // magenta.
    grid->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor workspace = h.w->palette().color(QPalette::Dark);
    const cPal32& pal = h.w->Palette();
    // Every device pixel of a cell shows its entry, and every one of the
    // lines between the cells the workspace: no blending, no gap.
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // At ratio 1.5, device pixel 13 gives 13 / 1.5 = 8.67 and so belongs to grid pixel 8,
            // which is a line.
            const int gx = int(x / ratio), gy = int(y / ratio);  // the grid pixel
            const bool line = gx % 8 == 0 || gy % 8 == 0;
            // A row has 16 cells of 8 pixels: grid pixel (41, 3) is in cell 3 / 8 * 16 + 41 / 8 =
            // 5. Cells past the last entry show no colour and are skipped below.
            const int e = gy / 8 * 16 + gx / 8;
            QColor want = workspace;
            if (!line && e < pal.MaxCount()) want = QColor(pal.rgbR(uint8_t(e)), pal.rgbG(uint8_t(e)), pal.rgbB(uint8_t(e)));
            else if (!line) continue;  // the checker
            // All wrong pixels are counted, but only the first 5 are printed, so a shifted grid
            // does not flood the log.
            if (shot.pixel(x, y) != want.rgb() && ++wrong <= 5)
                qWarning("device pixel %d, %d: %s, not %s", x, y, qPrintable(shot.pixelColor(x, y).name()),
                         qPrintable(want.name()));
        }
    QCOMPARE(wrong, 0);
}

// Checks the names a screen reader would speak, which come from the labels, and that no two
// controls share an Alt letter.
void PaletteWindowTest::KeyboardLettersAndScreenReaderNames() {
    Harness h;
    QCOMPARE(DuplicateMnemonics(h.w.get()), QStringList());
    // Every number box is called what its label says, not after the frame
    // around it; so is the text inside it.
    const std::pair<const char*, const char*> names[] = {
        {"sbZoom", "Zoom"},
        {"lblZoom", "Zoom"},
        {"sbNoise", "Noise level"},
        {"txtNoise", "Noise level"},
        {"sbHalftoneLevels", "Halftone colors"},
        {"sbOptimalEntries", "Max. entries"},
        {"txtOptimalEntries", "Max. entries"},
        {"txtRGBWeight(0)", "Red weight"},
        {"txtRGBWeight(1)", "Green weight"},
        {"txtRGBWeight(2)", "Blue weight"},
        {"cmdUseDefaultWeights", "Use correction weights"},
    };
    for (const auto& [control, name] : names) QCOMPARE(AccessibleName(h.Get<QWidget>(control)), QString(name));
    // Every control Tab reaches has a name, with or without a picture.
    QCOMPARE(NamelessFocusStops(h.w.get()), QStringList());
    h.Load(Photo(64, 48));
    QCOMPARE(NamelessFocusStops(h.w.get()), QStringList());
    // The labels lead to their boxes.
    QCOMPARE(h.Get<QLabel>("lblZoomT")->buddy(), h.Get<QWidget>("sbZoom"));
    QCOMPARE(h.Get<QLabel>("lblOptimalEntries")->buddy(), h.Get<QWidget>("sbOptimalEntries"));
}

// Puts the real dialog back in place of the harness's list and operates it from a timer, so title,
// filter, folder and suggested name are those a user would see.
void PaletteWindowTest::RealFileDialogs() {
    Harness h;
    h.w->SetFileChooser([](QWidget* owner, const QString& title, const QString& filter, int index, bool open,
                           const QString& start) { return ShowFileDialog(owner, start, filter, index, title, open); });
    // Answers the next file dialog with Name and notes its title, first
    // filter, folder and suggested name.
    QStringList seen;
    auto answer = [&seen](const QString& name) {
        // The click that opens the dialog does not return until it closes, so the answer must be
        // arranged beforehand. The timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&seen, name] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // With no file dialog open nothing is noted. The checks read seen through value and
            // mid, which give empty results instead of going out of range.
            if (!dialog) return;
            seen << dialog->windowTitle() << dialog->nameFilters().value(0) << dialog->directory().absolutePath()
                 << dialog->selectedFiles().value(0);
            dialog->selectFile(name);
            // accept is protected in QFileDialog but is a slot, so it can be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answer(h.Save(Photo(50, 40), "photo.png"));
    h.Click("cmdLoad");
    QCOMPARE(seen.value(0), QString("Load file"));
    QVERIFY(seen.value(1).startsWith("All Images ("));
    QCOMPARE(h.Text("lblDimensions"), QString("50 x 40"));
    h.Option(1);
    QVERIFY(h.Dither());
    // The save dialog starts in the image's folder with its name as a GIF.
    const QString folder = QString::fromStdString(h.dir.Path().string());
    answer(QString::fromStdString((h.dir / "typed").string()));
    h.Click("cmdSaveGIF");
    // Each dialog adds 4 entries, so those of the save dialog start at 4: title, filter, folder at
    // 6 and suggested name at 7.
    QCOMPARE(seen.mid(4, 2), (QStringList{"Save GIF", "GIF file (*.gif *.GIF)"}));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which would make equal folders look different.
    QCOMPARE(QDir(seen.value(6)).canonicalPath(), QDir(folder).canonicalPath());
    QCOMPARE(QFileInfo(seen.value(7)).fileName(), QString("photo.gif"));
    QVERIFY(fs::exists(h.dir / "typed.gif"));
    QVERIFY(h.messages.empty());
}

// Reads the start path handed to each dialog. Those of the harness are, in order: a cancelled
// load, a load, a save, a cancelled save, a cancelled load and a save after pasting.
void PaletteWindowTest::DialogsStartWhereTheUserWasLast() {
    TempDir pictures, gifs;
    const QString picturesPath = QString::fromStdString(pictures.Path().string());
    const QString gifsPath = QString::fromStdString(gifs.Path().string());
    {
        Harness h;
        h.Click("cmdLoad");  // cancelled: nothing used yet
        QCOMPARE(h.starts.value(0), QString());
        QVERIFY(Photo(40, 30).save(picturesPath + "/holiday.jpg"));
        h.choices << picturesPath + "/holiday.jpg";
        h.Click("cmdLoad");
        h.Option(1);
        QVERIFY(h.Dither());
        // Saving: the image's folder and name until a save elsewhere.
        h.choices << gifsPath + "/one.gif";
        h.Click("cmdSaveGIF");
        QCOMPARE(h.starts.value(2), picturesPath + "/holiday.gif");
        h.Click("cmdSaveGIF");
        // Folder and name are remembered apart: the folder is that of the last save, while the
        // name still comes from the picture and not from one.gif.
        QCOMPARE(h.starts.value(3), gifsPath + "/holiday.gif");
        h.Click("cmdLoad");
        // Loading keeps a folder of its own, so the saves elsewhere have not moved it.
        QCOMPARE(h.starts.value(4), picturesPath);
        // A pasted picture has no name of its own.
        QGuiApplication::clipboard()->setImage(Photo(33, 22));
        h.Click("cmdPasteFromClipboard");
        h.Option(0);
        QVERIFY(h.Dither());
        h.Click("cmdSaveGIF");
        QCOMPARE(h.starts.value(5), gifsPath + "/clipboard.gif");
    }
    // A palette window opened later in the session starts there too.
    fPalette next;
    QStringList starts;
    next.SetFileChooser([&starts](QWidget*, const QString&, const QString&, int, bool, const QString& start) {
        starts << start;
        return QString();
    });
    next.findChild<QPushButton*>("cmdLoad")->click();
    QCOMPARE(starts, QStringList{picturesPath});
    // The folders outlive the window, and these temporary ones are about to be deleted, so later
    // tests must not find them.
    fPalette::ForgetFolders();
}

void PaletteWindowTest::FileSizeIsClearedWhenThePaletteChanges() {
    Harness h;
    h.Load(Photo(40, 30));
    const QString file = QString::fromStdString((h.dir / "out.gif").string());
    // Each of these leaves a picture the size no longer belongs to.
    const std::function<void()> changes[] = {
        [&] { h.Option(2); },
        [&] { h.Get<ucUpDownBox>("sbOptimalEntries")->Value(99); },
        [&] { h.Get<QLineEdit>("txtRGBWeight(1)")->setText("500"); },
        [&] { h.Get<ucUpDownBox>("sbHalftoneLevels")->Value(27); },
        [&] { QVERIFY(h.Dither()); },
    };
    // Each change starts from a new palette, a dithering and a save, so the label is known to show
    // a size before the change has to clear it.
    for (const auto& change : changes) {
        h.Option(1);
        QVERIFY(h.Dither());
        QVERIFY(h.w->SaveGIF(file));
        QVERIFY(h.Text("lblFileSize").endsWith(" bytes"));
        change();
        QCOMPARE(h.Text("lblFileSize"), QString());
    }
}

void PaletteWindowTest::FileDialogHelpers() {
    // Only the lower case ending counts as present: x.GIF gets a second one and becomes x.GIF.gif.
    const std::pair<const char*, const char*> names[] = {{"x.gif", "x.gif"}, {"x.GIF", "x.GIF.gif"}, {"x", "x.gif"}};
    for (const auto& [in, out] : names) {
        QString path = in;
        AddGifExtension(path);
        QCOMPARE(path, QString(out));
    }
    // The index counts from 1. A name that fits no filter gets one more than their number, here 3
    // for two filters.
    QCOMPARE(FilterIndexFromFileName("a.gif", "GIF file (*.gif)|*.gif"), 1);
    QCOMPARE(FilterIndexFromFileName("a.png", "A (*.gif)|*.gif|B (*.png)|*.png"), 2);
    QCOMPARE(FilterIndexFromFileName("a.bmp", "A (*.gif)|*.gif|B (*.png)|*.png"), 3);
    // The patterns come from the part after the bar, not from the brackets in the label. Each is
    // listed in lower and upper case, which keeps them working where file names are case
    // sensitive.
    QCOMPARE(QtNameFilters("Tagged (*.tif;*.tif)|*.TIF;*.TIFF"),
             QStringList{"Tagged (*.tif *.TIF *.tiff *.TIFF)"});

    // The load filter offers the formats Qt reads here, first all at once.
    const QStringList filters = QtNameFilters(fPalette::LoadFilter());
    QVERIFY(filters.first().startsWith("All Images ("));
    for (const char* ext : {"*.png", "*.jpg", "*.bmp", "*.gif", "*.ppm", "*.pgm", "*.tga", "*.tif"})
        QVERIFY2(filters.first().contains(ext), ext);
    QVERIFY(filters.contains("Portable Network Graphic (*.png *.PNG)"));
    QVERIFY(filters.contains("JPEG File (*.jpg *.JPG *.jpeg *.JPEG)"));
    QVERIFY(filters.last() == "All files (*)");
    // A filter for psd may appear only when the combined first filter has it too, as which formats
    // are offered depends on what Qt can read here.
    for (const QString& f : filters) QVERIFY2(!f.contains("psd") || filters.first().contains("psd"), qPrintable(f));
}

}  // namespace zopra::test
