// The main window driven offscreen: listing a folder at start, the file
// mask, the preview, every context-menu command, the options menu, locking
// for a batch run, settings (the converter's palette among them) across a
// restart, and the accessibility interface screen readers use.
#include <gtest/gtest.h>

#include <chrono>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "WindowChecks.h"
#include "cOptionsPanel.h"
#include "cReportList.h"
#include "fConvert.h"
#include "fMain.h"
#include "mMisc.h"
#include "ucGIFViewer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// An animation of four frames at 278x183, the figures the preview and viewer tests expect. kStill
// below holds a single frame at 389x241. Both paths are relative to the corpus folder, so
// exchanging either file means changing the panel texts and the frame arithmetic in the tests as
// well.
constexpr const char* kFlag = "android-gif-drawable/sample/src/main/assets/Animated-Flag-France.gif";
constexpr const char* kStill = "debian-ant-doc/usr/share/doc/ant/manual/Integration/anttool1.gif";


// Each test gets its own temporary folder and settings file, so what one window stores at close
// can reach a later window of the same test but no other test. The helpers find widgets and menu
// entries by object name, which makes those names part of what the tests rely on.
class MainWindow : public ::testing::Test {
protected:
    // Leaves a folder with three listed names and one that is not listed: an animation, a still, a
    // file that is no GIF despite its name, and a text file. Many tests count on exactly three
    // rows, so another *.gif here would upset their row numbers and tick patterns.
    void SetUp() override {
        const fs::path corpus = CorpusDir();
        // Both files are checked before anything is copied, because copy_file throws when its
        // source is missing.
        if (corpus.empty() || !fs::is_regular_file(corpus / kFlag) || !fs::is_regular_file(corpus / kStill))
            ZOPRA_NEED_SHARED("shared corpus not found (ZOPRA_SHARED_DIR)");
        fs::create_directories(gifs);
        fs::copy_file(corpus / kFlag, gifs / "flag.gif");
        // The capitals matter: they show that the extension is matched without regard to case, and
        // that names are sorted that way too.
        fs::copy_file(corpus / kStill, gifs / "Still.GIF");
        // Nine bytes, a size the byte total and the changed-file test both count on.
        WriteBytes(gifs / "broken.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
        WriteBytes(gifs / "notes.txt", {'x'});
        WriteSettings("[Folders]\nBrowseFolder=" + gifs.string() + "\n");
    }
    // Has to run before the window is made to have an effect on it. The text stands for the whole
    // settings file, so a test that calls this again repeats BrowseFolder if it still wants the
    // folder listed.
    void WriteSettings(const std::string& text) { WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end())); }
    // Returns a window whose first listing and preview have come to rest, so callers can read rows
    // and panels at once. A window that does not settle is reported as a failure but still
    // returned, and the test goes on.
    std::unique_ptr<fMain> Open() {
        auto w = std::make_unique<fMain>(ini);
        w->Start();
        EXPECT_TRUE(Settle(*w));
        return w;
    }
    // Looks for a child with this name and this type; a right name on a widget of another class
    // also gives null. The failure is recorded without ending the test, so a caller that uses the
    // pointer straight away crashes after the message that names the missing widget.
    template <class T>
    static T* Find(const fMain& w, const char* name) {
        T* t = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(t, nullptr) << name;
        return t;
    }
    // Panel 1 holds the number of files, 2 their bytes and 3 the preview's text. The built name is
    // a temporary that lives until the end of the full expression, long enough for both Find and
    // text().
    static QString Panel(const fMain& w, int i) {
        return Find<QLabel>(w, ("sbInfoPanel" + std::to_string(i)).c_str())->text();
    }
    // Takes the entry itself, so tests can trigger it without opening its menu. As in Find, null
    // comes back after a recorded failure.
    static QAction* Action(const fMain& w, const char* name) {
        auto* a = w.findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // "Verify results" in the options menu.
    static QAction* Verify(const fMain& w) {
        // Found by its caption, ampersand included, so a changed caption or access key ends in the
        // failure below.
        for (QAction* a : w.OptionsMenu()->actions())
            if (a->text() == QStringLiteral("&Verify results")) return a;
        ADD_FAILURE() << "no Verify results entry";
        return nullptr;
    }
    // Rows move with the sort order, so tests ask for a file by name instead of fixing its row.
    // The comparison heeds case ("still.gif" would not be found), and a missing name gives -1,
    // which is no valid row.
    static int RowOf(const cReportList& list, const char* name) {
        for (int i = 0; i < list.Rows(); ++i)
            if (list.Text(i, 0) == QLatin1String(name)) return i;
        return -1;
    }

    // Must stay ahead of gifs and ini: members are initialized in the order they are declared, and
    // both paths are built from this one. Being first it is also destroyed last.
    TempDir dir;
    fs::path gifs = dir / "gifs";
    fs::path ini = dir / "Zopra.ini";
};

TEST_F(MainWindow, ListsTheStoredFolderAtStart) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    // notes.txt is left out by its extension; broken.gif is listed, since its content plays no
    // part in listing.
    ASSERT_EQ(list->Rows(), 3);
    EXPECT_EQ(list->Text(0, 0), QStringLiteral("broken.gif"));
    // Last because case is ignored in the sort: broken, flag, Still. A plain byte comparison would
    // put the capital S first.
    EXPECT_EQ(list->Text(2, 0), QStringLiteral("Still.GIF"));
    EXPECT_EQ(Panel(*w, 1), QStringLiteral("3 file/s found"));
    const auto bytes = fs::file_size(gifs / "flag.gif") + fs::file_size(gifs / "Still.GIF") + 9;
    // The C locale leaves out group separators by default. Clearing its number options brings them
    // back, so 3000 reads 3,000 as in the panel.
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions({});
    EXPECT_EQ(Panel(*w, 2), grouped.toString(qulonglong(bytes)) + QStringLiteral(" bytes"));
    EXPECT_EQ(Find<QLabel>(*w, "lblSavedV")->text(), QStringLiteral("0 bytes"));
    EXPECT_EQ(list->CurrentRow(), 0);
    EXPECT_EQ(w->Settings().GetBrowseFolder(), gifs.string());
    // The first row, selected, is previewed (here a file that is no GIF).
    EXPECT_EQ(Panel(*w, 3), QStringLiteral("broken.gif: not a GIF file (no GIF87a or GIF89a header)"));
}

TEST_F(MainWindow, MissingStoredFolderListsNothingAndIsForgottenAtClose) {
    WriteSettings("[Folders]\nBrowseFolder=" + (dir / "gone").string() + "\n");
    auto w = Open();
    EXPECT_EQ(Find<cReportList>(*w, "lvReport")->Rows(), 0);
    EXPECT_EQ(Panel(*w, 1), QString());
    w->close();
    // The line break right after the equals sign is part of the search, so a path still stored
    // there would not match. The file is read directly after close(), which must therefore have
    // written it by then.
    EXPECT_NE(ReadText(ini).find("BrowseFolder=\n"), std::string::npos) << ReadText(ini);
}

TEST_F(MainWindow, FileMaskAppliesOnEnter) {
    auto w = Open();
    auto* mask = Find<QLineEdit>(*w, "txtFileMask");
    EXPECT_EQ(mask->text(), QStringLiteral("*"));
    // The stored mask follows the text at once and without the blanks around it, while the list
    // waits for Enter.
    mask->setText(QStringLiteral("  s* "));
    EXPECT_EQ(w->Settings().GetFileMask(), "s*");
    emit mask->returnPressed();
    EXPECT_TRUE(Settle(*w));
    auto* list = Find<cReportList>(*w, "lvReport");
    // The lower-case mask s* matches Still.GIF and neither of the other two names.
    ASSERT_EQ(list->Rows(), 1);
    for (int i = 1; i < list->Rows(); ++i)
        EXPECT_GE(list->Text(i - 1, cReportList::ColOriginal).toLongLong(),
                  list->Text(i, cReportList::ColOriginal).toLongLong());
    EXPECT_EQ(Panel(*w, 1), QStringLiteral("1 file/s found"));
    // The new list's first row is shown.
    EXPECT_TRUE(Find<ucGIFViewer>(*w, "ucGIFViewer")->GIFLoaded());
    EXPECT_EQ(Panel(*w, 3), QStringLiteral("Still.GIF: 389x241 [1 frame/s]"));
}

TEST_F(MainWindow, PreviewShowsTheFileOrMarksTheRow) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    auto* viewer = Find<ucGIFViewer>(*w, "ucGIFViewer");
    w->PreviewRow(RowOf(*list, "flag.gif"));
    EXPECT_TRUE(Settle(*w));
    EXPECT_TRUE(viewer->GIFLoaded());
    EXPECT_EQ(Panel(*w, 3), QStringLiteral("flag.gif: 278x183 [4 frame/s]"));
    const int bad = RowOf(*list, "broken.gif");
    // Goes from a good file to a bad one on purpose: the viewer has to let go of the animation it
    // holds, not keep showing it under the new row's name.
    w->PreviewRow(bad);
    EXPECT_TRUE(Settle(*w));
    EXPECT_FALSE(viewer->GIFLoaded());
    EXPECT_EQ(list->RowIcon(bad), cReportList::IconError);
    EXPECT_EQ(Panel(*w, 3), QStringLiteral("broken.gif: not a GIF file (no GIF87a or GIF89a header)"));
    // Keyboard selection previews too.
    list->setCurrentItem(list->topLevelItem(RowOf(*list, "Still.GIF")));
    EXPECT_TRUE(Settle(*w));
    EXPECT_EQ(Panel(*w, 3), QStringLiteral("Still.GIF: 389x241 [1 frame/s]"));
}

// The commands run one after another on the same list, so each expected pattern depends on the
// step before it. Moving or dropping a step changes the patterns that follow.
TEST_F(MainWindow, ReportMenuCommands) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    auto ticks = [&] {
        std::vector<bool> t;
        for (int i = 0; i < list->Rows(); ++i) t.push_back(list->Ticked(i));
        return t;
    };
    using V = std::vector<bool>;
    // A fresh listing has every row ticked, so clearing comes first; otherwise the "tick all" that
    // follows would have nothing to change.
    Action(*w, "mnuLVReportContext_1")->trigger();
    EXPECT_EQ(ticks(), (V{false, false, false}));
    Action(*w, "mnuLVReportContext_0")->trigger();
    EXPECT_EQ(ticks(), (V{true, true, true}));
    list->Ticked(0, false);
    // Inverts the ticks: with row 0 just cleared, {false, true, true} becomes {true, false,
    // false}.
    Action(*w, "mnuLVReportContext_2")->trigger();
    EXPECT_EQ(ticks(), (V{true, false, false}));
    // Makes row 2 look like the result of a run, and row 1 like a failure. The next command ticks
    // the row with a saving and also takes away row 0's tick, so it replaces the selection and
    // does not add to it.
    list->Text(2, cReportList::ColSaved, QStringLiteral("  12.00%"));
    list->RowIcon(1, cReportList::IconError);
    Action(*w, "mnuLVReportContext_4")->trigger();
    EXPECT_EQ(ticks(), (V{false, false, true}));
    // Entries 5 and 6 act on the current row and leave the others alone: row 1 gains its tick
    // here, then row 2 loses its own.
    list->setCurrentItem(list->topLevelItem(1));
    Action(*w, "mnuLVReportContext_5")->trigger();
    EXPECT_EQ(ticks(), (V{false, true, true}));
    list->setCurrentItem(list->topLevelItem(2));
    Action(*w, "mnuLVReportContext_6")->trigger();
    EXPECT_EQ(ticks(), (V{false, true, false}));
    // Refresh: a new scan ticks every row and clears results and marks.
    Action(*w, "mnuLVReportContext_8")->trigger();
    EXPECT_TRUE(Settle(*w));
    EXPECT_EQ(ticks(), (V{true, true, true}));
    EXPECT_EQ(list->Text(2, cReportList::ColSaved), QStringLiteral("-"));
    EXPECT_EQ(list->RowIcon(1), cReportList::IconFileType);
    // Open... on a file that has gone: the warning, the list unchanged.
    fs::remove(gifs / "flag.gif");
    list->setCurrentItem(list->topLevelItem(RowOf(*list, "flag.gif")));
    // Set up before the trigger, because the warning is answered while trigger() is still running;
    // a closer made afterwards would come too late.
    DialogCloser closer;
    Action(*w, "mnuLVReportContext_10")->trigger();
    EXPECT_TRUE(closer.seen);
    EXPECT_EQ(closer.text, QStringLiteral("Unexpected error opening flag.gif"));
    EXPECT_EQ(list->Rows(), 3);
    EXPECT_EQ(w->ReportMenu()->defaultAction(), Action(*w, "mnuLVReportContext_10"));
}

TEST_F(MainWindow, ViewerMenuFollowsTheViewer) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    auto* viewer = Find<ucGIFViewer>(*w, "ucGIFViewer");
    QAction* autoplay = Action(*w, "mnuGIFViewerContext_0");
    QAction* play = Action(*w, "mnuGIFViewerContext_3");
    QAction* next = Action(*w, "mnuGIFViewerContext_4");
    QAction* copy = Action(*w, "mnuGIFViewerContext_6");
    struct State {
        bool play, next, copy;
        const char* caption;
    };
    // Brings the menu up to date through PrepareViewerMenu, without opening it, and then compares.
    // The autoplay entry and entry 1 must be usable in every state, even with no picture loaded.
    auto check = [&](const State& s, const char* when) {
        w->PrepareViewerMenu();
        EXPECT_EQ(play->isEnabled(), s.play) << when;
        EXPECT_EQ(next->isEnabled(), s.next) << when;
        EXPECT_EQ(copy->isEnabled(), s.copy) << when;
        EXPECT_EQ(play->text(), QLatin1String(s.caption)) << when;
        EXPECT_TRUE(autoplay->isEnabled() && Action(*w, "mnuGIFViewerContext_1")->isEnabled()) << when;
    };
    // The first row, previewed at start, is broken.gif, so the viewer holds nothing yet.
    check({false, false, false, "&Play"}, "empty");
    w->PreviewRow(RowOf(*list, "Still.GIF"));
    EXPECT_TRUE(Settle(*w));
    // A single frame can be copied, but there is nothing to play or step through.
    check({false, false, true, "&Play"}, "one frame");
    ASSERT_TRUE(viewer->AutoPlay());  // the default
    w->PreviewRow(RowOf(*list, "flag.gif"));
    EXPECT_TRUE(Settle(*w));
    // Stepping and copying wait for a pause, and the play entry now offers the opposite action.
    check({true, false, false, "&Pause"}, "playing");

    play->trigger();  // pause
    EXPECT_FALSE(viewer->GIFIsPlaying());
    check({true, true, true, "&Play"}, "paused");
    const int16_t current = viewer->GIFCurrentFrame();
    next->trigger();
    // Frames count from 1 and the animation has four: frame 2 steps to 2 % 4 + 1 = 3, and frame 4
    // goes round to 4 % 4 + 1 = 1.
    EXPECT_EQ(viewer->GIFCurrentFrame(), current % 4 + 1);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image(), viewer->GIFCurrentFrameImage());
    play->trigger();
    EXPECT_TRUE(viewer->GIFIsPlaying());

    autoplay->trigger();
    EXPECT_FALSE(viewer->AutoPlay());
    // The same file once more: turning autoplay off takes effect with the next loading, so the row
    // has to be previewed again to see it stay still.
    w->PreviewRow(RowOf(*list, "flag.gif"));
    EXPECT_TRUE(Settle(*w));
    EXPECT_FALSE(viewer->GIFIsPlaying());
}

// The inner block destroys the first window before the second is made, so what the second shows
// can have come from the settings file alone.
TEST_F(MainWindow, OptionsMenuAndOptionsSurviveARestart) {
    {
        auto w = Open();
        // A copy of the options at this moment. It does not follow the menu, which is why it is
        // fetched again after the entries are triggered.
        OptimizeOptions o = w->Options();
        EXPECT_EQ(o.Method, 0);
        EXPECT_TRUE(o.SecondPaletteOptimization);
        EXPECT_TRUE(o.DisableInterlacing);
        EXPECT_FALSE(o.RemoveComments);
        EXPECT_TRUE(w->BatchOptions().Verify);
        Verify(*w)->trigger();
        // The methods exclude one another: ticking this entry takes the tick from entry 0 and
        // turns Method from 0 into UseBest.
        Action(*w, "mnuOptimizationOptions_2")->trigger();
        EXPECT_FALSE(Action(*w, "mnuOptimizationOptions_0")->isChecked());
        // This entry starts ticked and entry 7 starts clear, so one trigger each switches the
        // second palette optimization off and the removal of comments on.
        Action(*w, "mnuOptimizationOptions_4")->trigger();
        Action(*w, "mnuOptimizationOptions_7")->trigger();
        o = w->Options();
        EXPECT_EQ(o.Method, UseBest);
        EXPECT_FALSE(o.SecondPaletteOptimization);
        EXPECT_TRUE(o.RemoveComments);
        Action(*w, "mnuView_0")->trigger();
        Find<QRadioButton>(*w, "optTarget1")->setChecked(true);
        Find<cReportList>(*w, "lvReport")->setColumnWidth(1, 90);
        // The first click makes size the sort column and the second turns its order round, which
        // leaves the largest file on top.
        Find<cReportList>(*w, "lvReport")->ColumnClick(cReportList::ColOriginal);
        Find<cReportList>(*w, "lvReport")->ColumnClick(cReportList::ColOriginal);
        w->Settings().SetTargetFolder(dir.Path().string());
        // Collects what a run would use: the options from the menu, together with the target
        // folder just put into the settings.
        const cBatchOptions b = w->BatchOptions();
        EXPECT_EQ(b.TargetFolder, dir.Path());
        EXPECT_EQ(b.Optimize.Method, UseBest);
        EXPECT_FALSE(b.Verify);
        w->close();
    }
    auto w = Open();
    EXPECT_TRUE(Action(*w, "mnuOptimizationOptions_2")->isChecked());
    EXPECT_FALSE(Action(*w, "mnuOptimizationOptions_4")->isChecked());
    // "Remove comments" is not kept.
    EXPECT_FALSE(Action(*w, "mnuOptimizationOptions_7")->isChecked());
    EXPECT_FALSE(Verify(*w)->isChecked());
    EXPECT_NE(ReadText(ini).find("Verify results=False"), std::string::npos);
    EXPECT_TRUE(Action(*w, "mnuView_0")->isChecked());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Find<QRadioButton>(*w, "optTarget1")->isChecked());
    EXPECT_EQ(Find<cReportList>(*w, "lvReport")->columnWidth(1), 90);
    // The sort is kept: by size, largest first.
    auto* list = Find<cReportList>(*w, "lvReport");
    EXPECT_EQ(list->SortKey(), cReportList::ColOriginal);
    EXPECT_FALSE(list->SortAscending());
    // The cells hold padded text, so neighbours are compared as numbers; as plain text, 9 would
    // rank above 100. toLongLong skips the blanks around the digits.
    for (int i = 1; i < list->Rows(); ++i)
        EXPECT_GE(list->Text(i - 1, cReportList::ColOriginal).toLongLong(),
                  list->Text(i, cReportList::ColOriginal).toLongLong());
    EXPECT_EQ(Find<QLineEdit>(*w, "txtTargetFolder")->text(), QString::fromStdString(dir.Path().string()));
}

TEST_F(MainWindow, MaximumCompressionFollowsUseBestAndIsKept) {
    {
        auto w = Open();
        const QList<QAction*> entries = Find<QMenu>(*w, "mnuOptimizationOptions")->actions();
        const QAction* best = Action(*w, "mnuOptimizationOptions_2");
        QAction* max = Action(*w, "mnuOptimizationOptions_max");
        // The place is checked relative to "use best", so entries added further up do not disturb
        // it.
        ASSERT_EQ(entries.indexOf(max), entries.indexOf(best) + 1);
        EXPECT_EQ(max->text(), QStringLiteral("Use ma&ximum compression"));
        // Belongs to the same exclusive choice as the numbered methods: ticking it clears "use
        // best", and ticking entry 1 after the restart clears it in turn.
        max->trigger();
        EXPECT_FALSE(best->isChecked());
        EXPECT_EQ(w->Options().Method, UseMaximum);
        w->close();
    }
    auto w = Open();
    EXPECT_TRUE(Action(*w, "mnuOptimizationOptions_max")->isChecked());
    EXPECT_EQ(w->BatchOptions().Optimize.Method, UseMaximum);
    Action(*w, "mnuOptimizationOptions_1")->trigger();
    EXPECT_FALSE(Action(*w, "mnuOptimizationOptions_max")->isChecked());
}

// "Allow small colour changes…": off by default; ticking it asks for the
// bound (cancelling leaves it off), and the bound is kept across a restart.
TEST_F(MainWindow, SmallColourChangesAskForTheBoundAndAreKept) {
    // Answers the bound dialog the next time it opens: a bound, or 0 to cancel.
    auto answer = [](fMain& w, int bound) {
        // Queued before the entry is triggered, because trigger() does not return while the bound
        // dialog is open. The timer fires inside the dialog's own event loop. The window is
        // captured by reference and must outlive the timer; the bound is copied.
        QTimer::singleShot(0, &w, [&w, bound] {
            auto* dialog = w.findChild<QDialog*>(QStringLiteral("dlgLossyBound"));
            ASSERT_NE(dialog, nullptr);
            if (bound == 0) return dialog->reject();
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("txtLossyBound"));
            if (!box) {
                // Closed before the failure is raised: FAIL leaves this function alone, and a
                // dialog left open would keep trigger() from returning.
                dialog->reject();
                FAIL() << "no bound box";
            }
            box->setText(QString::number(bound));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    };
    {
        auto w = Open();
        const QList<QAction*> entries = w->OptionsMenu()->actions();
        QAction* lossy = Action(*w, "mnuOptimizationOptions_lossy");
        ASSERT_EQ(entries.indexOf(lossy), entries.indexOf(Verify(*w)) + 1);
        EXPECT_EQ(lossy->text(), QString::fromUtf8("Allow &small colour changes\u2026"));
        EXPECT_FALSE(lossy->isChecked());
        EXPECT_EQ(w->BatchOptions().LossyBound, 0u);
        // The cancelled round comes first, while the bound is still 0, so a tick or a bound left
        // behind by cancelling would show.
        answer(*w, 0);
        lossy->trigger();
        EXPECT_FALSE(lossy->isChecked());
        EXPECT_EQ(w->BatchOptions().LossyBound, 0u);
        answer(*w, 20);
        lossy->trigger();
        EXPECT_TRUE(lossy->isChecked());
        EXPECT_EQ(w->BatchOptions().LossyBound, 20u);
        w->close();
    }
    EXPECT_NE(ReadText(ini).find("Lossy bound=20"), std::string::npos);
    auto w = Open();
    QAction* lossy = Action(*w, "mnuOptimizationOptions_lossy");
    EXPECT_TRUE(lossy->isChecked());
    EXPECT_EQ(w->BatchOptions().LossyBound, 20u);
    // No answer is queued here: switching the mode off asks nothing, and the bound goes straight
    // back to 0.
    lossy->trigger();
    EXPECT_EQ(w->BatchOptions().LossyBound, 0u);
}

// The bound dialog says what the bound means and its range; a value out of
// range (or no number) is refused with a message and left as typed, never
// changed into another number.
TEST_F(MainWindow, LossyBoundOutOfRangeIsRefusedAsTyped) {
    auto w = Open();
    QAction* lossy = Action(*w, "mnuOptimizationOptions_lossy");
    QString explained;
    struct Seen {
        QString kept, message;
        bool stillOpen = false;
    };
    // Values just past each end (443 and 0), far beyond the upper one, negative, not whole, not a
    // number, and nothing typed at all. 442, entered last, is the largest that is accepted.
    const char* refused[] = {"500", "443", "0", "-3", "12.5", "abc", ""};
    std::vector<Seen> seen;
    // Drives the whole dialog from one timer call, since trigger() blocks until the dialog closes.
    // The findings go into variables of the test, which stay alive because trigger() is called
    // from the same scope, and they are judged after it returns.
    QTimer::singleShot(0, w.get(), [&] {
        auto* dialog = w->findChild<QDialog*>(QStringLiteral("dlgLossyBound"));
        ASSERT_NE(dialog, nullptr);
        // The texts of all labels are joined and searched for phrases, so it does not matter which
        // label carries which sentence.
        for (const QLabel* l : dialog->findChildren<QLabel*>()) explained += l->text();
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("txtLossyBound"));
        if (!box) {
            dialog->reject();
            FAIL() << "no bound box";
        }
        QAbstractButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        for (const char* typed : refused) {
            box->clear();
            // Typed key by key, as setText would go round anything that filters typing. Finding
            // the same text afterwards shows that no character was swallowed or altered.
            QTest::keyClicks(box, QString::fromLatin1(typed));
            // A new closer for each value, so the message stored below belongs to this value and
            // not to the one before.
            DialogCloser closer;
            ok->click();
            seen.push_back({box->text(), closer.text, dialog->isVisible()});
        }
        // Ends the dialog with a valid bound. Without it the dialog would stay open and trigger()
        // would not return.
        box->setText(QStringLiteral("442"));
        ok->click();
    });
    lossy->trigger();
    EXPECT_TRUE(explained.contains(QStringLiteral("from 1 to 442"))) << explained.toStdString();
    EXPECT_TRUE(explained.contains(QStringLiteral("typical value is 12"))) << explained.toStdString();
    // Must hold before the loop: if the timer function left early, seen is shorter than refused.
    ASSERT_EQ(seen.size(), std::size(refused));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(refused[i]);
        EXPECT_EQ(seen[i].kept, QString::fromLatin1(refused[i]));
        EXPECT_EQ(seen[i].message, QStringLiteral("The bound must be a whole number from 1 to 442."));
        EXPECT_TRUE(seen[i].stillOpen);
    }
    EXPECT_TRUE(lossy->isChecked());
    EXPECT_EQ(w->BatchOptions().LossyBound, 442u);
}

// Whenever results may differ from their originals the options panel says
// so: the lossy mode with its bound (as kept from the last run), and
// "Verify results" turned off. A run that would replace originals with
// lossy results and keep no backup asks once before it starts.
TEST_F(MainWindow, LossyAndUnverifiedResultsAreShownAndReplacingAsks) {
    // The stored bound switches the lossy mode on from the start. The backup folder is one that
    // exists, so the run at the end is not refused for want of it.
    WriteSettings("[Folders]\nBrowseFolder=" + gifs.string() + "\nBackupFolder=" + dir.Path().string() +
                  "\n[Options]\nLossy bound=20\n");
    auto w = Open();
    auto* note = w->findChild<QLabel*>(QStringLiteral("lblOptionsNote"));
    ASSERT_NE(note, nullptr);
    // Gives an empty string for a hidden note, so "not shown" and the text are checked by one
    // comparison. isVisibleTo asks about the note within the window, whether or not the window
    // itself is on screen.
    auto shown = [&] { return note->isVisibleTo(w.get()) ? note->text() : QString(); };
    EXPECT_EQ(shown(), QStringLiteral("Lossy: colours may change by up to 20"));
    Verify(*w)->trigger();
    EXPECT_EQ(shown(), QStringLiteral("Lossy: colours may change by up to 20; Results are not verified"));
    Action(*w, "mnuOptimizationOptions_lossy")->trigger();  // off
    EXPECT_EQ(shown(), QStringLiteral("Results are not verified"));
    Verify(*w)->trigger();
    EXPECT_EQ(shown(), QString());

    // Lossy again, originals replaced without a backup: "No" leaves every file alone.
    QTimer::singleShot(0, w.get(), [&w] {
        auto* dialog = w->findChild<QDialog*>(QStringLiteral("dlgLossyBound"));
        if (auto* box = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("txtLossyBound")) : nullptr) {
            box->setText(QStringLiteral("20"));
            dialog->accept();
        } else if (dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }
    });
    Action(*w, "mnuOptimizationOptions_lossy")->trigger();
    ASSERT_EQ(w->BatchOptions().LossyBound, 20u);
    // Kept to compare byte for byte after the refusal: the run must not have touched the original.
    const auto before = ReadBytes(gifs / "flag.gif");
    {
        // Lives in its own block, so it is gone before the second closer is set up for the run
        // that must not ask.
        DialogCloser closer(QMessageBox::No);
        Find<QPushButton>(*w, "cmdOptimize")->click();
        EXPECT_EQ(closer.text, QStringLiteral("Replace originals with results whose colours may change by up to 20?"));
        EXPECT_FALSE(w->BatchActive());
    }
    EXPECT_EQ(ReadBytes(gifs / "flag.gif"), before);
    // With a backup the run starts without asking.
    Find<QCheckBox>(*w, "chkBackup")->setChecked(true);
    // Connected before the click, so the end of even a very short run is counted. The wait allows
    // two minutes.
    QSignalSpy finished(w.get(), &fMain::BatchFinished);
    DialogCloser closer(QMessageBox::No);
    Find<QPushButton>(*w, "cmdOptimize")->click();
    EXPECT_TRUE(w->BatchActive());
    ASSERT_TRUE(finished.wait(120000));
    // The closer stood ready during the whole run, so an unexpected question would have been
    // answered and recorded here instead of stopping the test.
    EXPECT_FALSE(closer.seen) << closer.text.toStdString();
}

// The backup and target boxes take typing and pasting like the "..."
// buttons' choice; a folder that does not exist is shown as such and
// refused when Optimize! is pressed, as is an empty box.
TEST_F(MainWindow, FolderBoxesTakeTypingAndShowMissingFolders) {
    auto w = Open();
    auto* backupBox = Find<QLineEdit>(*w, "txtBackupFolder");
    auto* targetBox = Find<QLineEdit>(*w, "txtTargetFolder");
    auto* backup = Find<QCheckBox>(*w, "chkBackup");
    auto* modify = Find<QRadioButton>(*w, "optTarget0");
    auto* saveTo = Find<QRadioButton>(*w, "optTarget1");
    const QString missing = QString::fromStdString((dir / "nowhere").string());
    const QString there = QString::fromStdString(dir.Path().string());
    struct Case {
        QLineEdit* box;
        bool saveToTarget;
        const char* refusal;
        // The getter for the setting behind the box, so that one loop can serve both boxes.
        std::string (cSettings::*stored)() const;
    } cases[] = {
        {backupBox, false, "Backup folder does not exist. Please, select a valid folder.", &cSettings::GetBackupFolder},
        {targetBox, true, "Target folder does not exist. Please, select a valid folder.", &cSettings::GetTargetFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        (c.saveToTarget ? saveTo : modify)->setChecked(true);
        // One folder is in use at a time: the backup folder with originals replaced, or the target
        // folder with no backup. The refusal can then come from the box under test and not from
        // the other.
        backup->setChecked(!c.saveToTarget);
        // The empty text comes second: keyClicks then types nothing, and the Delete before it has
        // already emptied the box. A missing folder must be marked as such, while for an empty box
        // just the refusal is checked.
        for (const QString& typed : {missing, QString()}) {
            c.box->setFocus();
            c.box->selectAll();
            QTest::keyClick(c.box, Qt::Key_Delete);
            QTest::keyClicks(c.box, typed);
            EXPECT_EQ(c.box->text(), typed);
            // The setting follows the typing itself, even to a folder that does not exist; the
            // check comes when the run is asked for.
            EXPECT_EQ((w->Settings().*c.stored)(), typed.toStdString());
            if (!typed.isEmpty()) {
                EXPECT_TRUE(c.box->property("missing").toBool());
                EXPECT_TRUE(c.box->toolTip().startsWith(QStringLiteral("No such folder"))) << c.box->toolTip().toStdString();
            }
            DialogCloser closer;
            Find<QPushButton>(*w, "cmdOptimize")->click();
            EXPECT_FALSE(w->BatchActive());
            EXPECT_EQ(closer.text, QString::fromLatin1(c.refusal));
        }
        // Pasted.
        QGuiApplication::clipboard()->setText(there);
        c.box->selectAll();
        // Pasting goes through the key combination, and naming a folder that exists also clears
        // the mark left by the missing one.
        QTest::keyClick(c.box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ((w->Settings().*c.stored)(), there.toStdString());
        EXPECT_FALSE(c.box->property("missing").toBool());
    }
}

// Without stored folders, backup and target are the desktop's documents
// folder, even before it exists (the run then says it does not), never the
// home folder itself.
TEST_F(MainWindow, FoldersDefaultToTheDocumentsFolder) {
    // Stands in for the user's configuration folder. The desktop's list of user folders is looked
    // up below XDG_CONFIG_HOME, so the test does not depend on the account it runs under. Papers
    // is named in that list but not created.
    const fs::path config = dir / "config";
    fs::create_directories(config);
    const std::string dirs = "XDG_DOCUMENTS_DIR=\"" + (dir / "Papers").string() + "\"\n";
    WriteBytes(config / "user-dirs.dirs", std::vector<uint8_t>(dirs.begin(), dirs.end()));
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Asked separately, because qgetenv gives empty bytes both for a variable that is not set and
    // for one set to nothing, and the two are put back differently.
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    auto w = Open();
    // Put back as soon as the window has read its defaults, so that later tests in this process
    // see the variable as it was.
    if (had) qputenv("XDG_CONFIG_HOME", old);
    else qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(w->Settings().GetBackupFolder(), (dir / "Papers").string());
    EXPECT_EQ(w->Settings().GetTargetFolder(), (dir / "Papers").string());
    EXPECT_EQ(Find<QLineEdit>(*w, "txtTargetFolder")->text(), QString::fromStdString((dir / "Papers").string()));
    EXPECT_TRUE(Find<QLineEdit>(*w, "txtTargetFolder")->property("missing").toBool());
}

// A file changed on disk (another size, or the same size written again)
// has its row read again: the new size in "Original", the results of an
// earlier run cleared. Rows of files left alone keep theirs.
TEST_F(MainWindow, ChangedFilesAreReadAgainAndLoseTheirResults) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    const char* names[] = {"flag.gif", "Still.GIF", "broken.gif"};
    for (const char* name : names) {
        const int row = RowOf(*list, name);
        // Results are written straight into the cells, without a run: the test is about who loses
        // them, not about how they arise.
        list->Text(row, cReportList::ColOptimized, QStringLiteral("       100"));
        list->Text(row, cReportList::ColSaved, QStringLiteral("  50.00%"));
    }
    list->RowIcon(RowOf(*list, "broken.gif"), cReportList::IconError);
    // Must exist before the files are written, or a quick new listing could pass unnoticed.
    QSignalSpy listed(w.get(), &fMain::FolderListed);
    // flag.gif grows; broken.gif is written again with as many bytes, later.
    auto flag = ReadBytes(gifs / "flag.gif");
    // One byte more, so the size alone gives this change away.
    flag.push_back(0);
    WriteBytes(gifs / "flag.gif", flag);
    WriteBytes(gifs / "broken.gif", {'s', 't', 'i', 'l', 'l', ' ', 'n', 'o', 't'});
    // Moved five seconds ahead so that the new time surely differs. The size is nine bytes as
    // before, and two writes close together could carry the same time on a coarse clock.
    fs::last_write_time(gifs / "broken.gif", fs::last_write_time(gifs / "broken.gif") + std::chrono::seconds(5));
    ASSERT_TRUE(listed.wait(10000));
    // Several writes may cause several listings. This goes on until 800 ms pass without one, so
    // the rows are not read halfway through.
    while (listed.wait(800)) {
    }
    struct Expect {
        const char* name;
        uint64_t size;
        const char* optimized;
    } expect[] = {{"flag.gif", flag.size(), "-"}, {"broken.gif", 9, "-"}, {"Still.GIF", fs::file_size(gifs / "Still.GIF"), "100"}};
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.name);
        const int row = RowOf(*list, e.name);
        ASSERT_GE(row, 0);
        // Cells are padded to line up the numbers, hence the trimming before the comparison.
        EXPECT_EQ(list->Text(row, cReportList::ColOriginal).trimmed(), QString::number(e.size));
        EXPECT_EQ(list->Text(row, cReportList::ColOptimized).trimmed(), QLatin1String(e.optimized));
    }
    EXPECT_EQ(list->RowIcon(RowOf(*list, "broken.gif")), cReportList::IconFileType);
}

// Shift+F10 and the Menu key open the list's menu at the selected row.
// "Open..." has its own letter, and no letter runs "Select optimized"
// (which would take back the user's ticks at one key press).
TEST_F(MainWindow, MenuKeysOpenTheListMenuAtTheSelectedRow) {
    auto w = Open();
    w->show();
    QList<QUrl> opened;
    // Takes the place of opening a file for real: it notes the address and reports success, so
    // nothing is started on the desktop.
    w->Opener([&opened](const QUrl& Url) {
        opened.push_back(Url);
        return true;
    });
    auto* list = Find<cReportList>(*w, "lvReport");
    QMenu* menu = w->ReportMenu();
    EXPECT_EQ(Action(*w, "mnuLVReportContext_10")->text(), QStringLiteral("&Open..."));
    list->Text(2, cReportList::ColSaved, QStringLiteral("  12.00%"));
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(Settle(*w));
    // The row's rectangle in screen coordinates, to match the menu's geometry; visualItemRect
    // alone counts from the list's viewport.
    const QRect row(list->viewport()->mapToGlobal(list->visualItemRect(list->topLevelItem(1)).topLeft()),
                    list->visualItemRect(list->topLevelItem(1)).size());
    // The starting ticks differ from what "Select optimized" would leave, which is row 2 alone as
    // the one with a saving. Ending up with the second pattern therefore means that the command
    // ran.
    const std::vector<bool> before{true, false, true}, optimizedOnly{false, false, true};
    const QList<std::pair<Qt::Key, Qt::KeyboardModifier>> keys = {{Qt::Key_F10, Qt::ShiftModifier},
                                                                   {Qt::Key_Menu, Qt::NoModifier}};
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        SCOPED_TRACE(letter);
        // Set up afresh for each letter, since the one before may have run a command: a refresh,
        // for instance, ticks every row and puts "-" back into the saved column.
        for (int i = 0; i < list->Rows(); ++i) list->Ticked(i, before[size_t(i)]);
        list->Text(2, cReportList::ColSaved, QStringLiteral("  12.00%"));
        list->setCurrentItem(list->topLevelItem(1));
        // Alternates the two ways to open the menu: 'a' is 97, an odd number, and takes the Menu
        // key; 'b' is 98 and takes Shift+F10. Over the alphabet each gets thirteen turns.
        const auto [key, modifiers] = keys[letter % 2];
        list->setFocus();
        QTest::keyClick(list, key, modifiers);
        QApplication::processEvents();
        ASSERT_TRUE(menu->isVisible());
        // Just below the row, where its text begins.
        EXPECT_NEAR(menu->geometry().top(), row.bottom(), 3);
        EXPECT_LT(std::abs(menu->geometry().left() - row.left()), 60);
        // Counts on from Key_A: 'c' gives Key_A + 2, which is Key_C.
        QTest::keyClick(menu, Qt::Key(Qt::Key_A + (letter - 'a')));
        QApplication::processEvents();
        // A letter that belongs to no entry leaves the menu open, and it must be closed before the
        // next round opens it again.
        if (menu->isVisible()) menu->close();
        EXPECT_TRUE(Settle(*w));
        std::vector<bool> ticks;
        for (int i = 0; i < list->Rows(); ++i) ticks.push_back(list->Ticked(i));
        EXPECT_NE(ticks, optimizedOnly);
    }
    // "o" opens the file.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((gifs / "flag.gif").string()))}));
}

// A window maximized at exit opens maximized with its bars where they were.
TEST_F(MainWindow, BarsOfAMaximizedWindowAreRestored) {
    // The bar at 430 would not even fit into the stored normal width of 420. The test therefore
    // fails if the bars are limited by the normal size before the window is maximized.
    WriteSettings("[Form]\nWidth=" + std::to_string(420 * 15) + "\nHeight=" + std::to_string(360 * 15) +
                  "\nWindowState=2\n[Splitters]\nSplitterH=430\nSplitterV=330\n[Folders]\nBrowseFolder=" +
                  gifs.string() + "\n");
    {
        auto w = Open();
        // Lets the maximized size reach the splitters before they are measured.
        QApplication::processEvents();
        EXPECT_TRUE(w->isMaximized());
        EXPECT_EQ(Find<QSplitter>(*w, "ucSplitterH")->sizes().value(0), 430);
        EXPECT_EQ(Find<QSplitter>(*w, "ucSplitterV")->sizes().value(0), 330);
        w->close();
    }
    // Closing must write the bars back unchanged, or they would creep a little with every start.
    const std::string text = ReadText(ini);
    EXPECT_NE(text.find("SplitterH=430"), std::string::npos) << text;
    EXPECT_NE(text.find("SplitterV=330"), std::string::npos) << text;
}

// The first start (no settings file) opens at about three quarters of the
// screen, centred, with the names of the folder shown whole.
TEST_F(MainWindow, FirstStartOpensLargeWithTheNamesWhole) {
    fs::remove(ini);
    const std::string longName = "a-somewhat-longer-name.gif";
    fs::copy_file(gifs / "flag.gif", gifs / longName);
    // Made by hand and not through Open(), because the folder has to be set between construction
    // and Start(), there being no settings file to name it.
    auto w = std::make_unique<fMain>(ini);
    w->Settings().SetBrowseFolder(gifs.string());
    w->Start();
    ASSERT_TRUE(Settle(*w));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(w->width(), screen.width() * 3 / 4, 2);
    EXPECT_NEAR(w->height(), screen.height() * 3 / 4, 2);
    EXPECT_NEAR(w->frameGeometry().center().x(), screen.center().x(), 20);
    auto* list = Find<cReportList>(*w, "lvReport");
    ASSERT_EQ(list->Rows(), 4);
    // The name whole, as far as the numbers beside it leave room.
    const int name = list->fontMetrics().horizontalAdvance(QString::fromStdString(longName)) + 2 * list->iconSize().width();
    const int numbers = list->columnWidth(1) + list->columnWidth(2) + list->columnWidth(3);
    // The smaller of the two widths is required: the whole name, or what the number columns leave
    // over less 40 pixels. With a viewport of 600 and numbers taking 240, a name of 250 must fit
    // whole, while one of 400 must get at least 320.
    EXPECT_GE(list->columnWidth(cReportList::ColFile), std::min(name, list->viewport()->width() - numbers - 40));
    // The numbers beside the names stay in sight.
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2) + list->columnWidth(3),
              list->viewport()->width());
}

// Messages that say what to do: a folder with no file manager to show it,
// and a help page no browser opens, both with their paths.
TEST_F(MainWindow, OpeningMessagesGiveThePath) {
    auto w = Open();
    // Reports that nothing could be opened, which leads to the messages without depending on the
    // programs installed.
    w->Opener([](const QUrl&) { return false; });
    {
        DialogCloser closer;
        // The message gives the listed folder's path, as this window has not been told to save
        // anywhere else.
        EXPECT_FALSE(w->OpenTargetFolder());
        EXPECT_EQ(closer.text, QStringLiteral("No file manager could be started to show the folder. It is:\n") +
                                   QString::fromStdString(gifs.string()));
    }
    // Where the page is, or where it belongs when it is missing.
    const QString page = HelpFile();
    DialogCloser closer;
    Action(*w, "mnuHelp_0")->trigger();
    if (page.isEmpty())
        EXPECT_TRUE(closer.text.startsWith(QStringLiteral("The help page is missing: it belongs beside the program")))
            << closer.text.toStdString();
    else
        EXPECT_EQ(closer.text, QStringLiteral("No browser could be started to show the help page. It is:\n") + page);
}

TEST_F(MainWindow, BatchRunLocksAllButThePreservedControlsAndAsksBeforeClosing) {
    auto w = Open();
    // The window is put into its running state by hand, with no worker behind it, so the locking
    // can be examined without a run ending in between. The two calls are undone in reverse order
    // further down.
    w->ShowRunning(true);
    w->LockControls(true);
    EXPECT_TRUE(w->BatchActive());
    for (const char* name : {"txtFileMask", "cmdFileMask", "chkBackup", "cmdBFFBackup", "ucGIFViewer", "picBFF"})
        EXPECT_FALSE(Find<QWidget>(*w, name)->isEnabled()) << name;
    for (const char* name : {"lvReport", "cmdCancel", "ucProgress", "ucProgressCurrent", "lblSavedV", "picOptions"})
        EXPECT_TRUE(Find<QWidget>(*w, name)->isEnabled()) << name;
    // The panel itself stays enabled, as the loop above has checked, and shows its locked state
    // through Inactive() instead.
    EXPECT_TRUE(Find<cOptionsPanel>(*w, "picOptions")->Inactive());
    // Either the entry or its whole menu may be switched off; one of them is enough to put the
    // command out of reach.
    EXPECT_FALSE(Action(*w, "mnuView_0")->isEnabled() && Find<QMenu>(*w, "mnuView")->menuAction()->isEnabled());
    // What cannot touch the list or the run's files stays usable: Help and
    // the palette window; the converter (which writes files) waits.
    for (const char* menu : {"mnuHelp", "mnuTools"})
        EXPECT_TRUE(Find<QMenu>(*w, menu)->menuAction()->isEnabled()) << menu;
    for (const char* entry : {"mnuHelp_0", "mnuHelp_2", "mnuTools_2"}) EXPECT_TRUE(Action(*w, entry)->isEnabled()) << entry;
    EXPECT_FALSE(Action(*w, "mnuTools_0")->isEnabled());
    // Closing asks first; "No" keeps the window and the run.
    {
        DialogCloser closer(QMessageBox::No);
        EXPECT_FALSE(w->close());
        EXPECT_EQ(closer.text, QStringLiteral("Stop the run and quit?"));
    }
    // Declining to quit must not count as a request to stop the run.
    EXPECT_FALSE(w->CancelRequested());
    // Cancel and Escape ask the run to stop.
    Find<QPushButton>(*w, "cmdCancel")->click();
    EXPECT_TRUE(w->CancelRequested());
    EXPECT_TRUE(w->isVisible());
    w->LockControls(false);
    w->ShowRunning(false);
    EXPECT_TRUE(Find<QWidget>(*w, "txtFileMask")->isEnabled());
    EXPECT_FALSE(Find<cOptionsPanel>(*w, "picOptions")->Inactive());
    // No closer is set up this time: with the run over, the window closes without a question.
    EXPECT_TRUE(w->close());
}

TEST_F(MainWindow, AccessibilityReadsCellsAndChecksAndPressesButtons) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    // Gives the table one row without a tick, so that both check states can be read below.
    list->Ticked(1, false);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Files"));
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 3);
    EXPECT_EQ(cells->columnCount(), 5);
    // The first cell of a row carries the tick as well as the name, so a screen reader hears both
    // in one place.
    QAccessibleInterface* name = cells->cellAt(0, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Name), QStringLiteral("broken.gif"));
    EXPECT_TRUE(name->state().checkable);
    EXPECT_TRUE(name->state().checked);
    EXPECT_FALSE(cells->cellAt(1, 0)->state().checked);
    EXPECT_EQ(cells->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("-"));

    auto* optimize = Find<QPushButton>(*w, "cmdOptimize");
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(optimize);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Optimize!"));
    // Set up before the press, since the click may arrive at once or later; the check below
    // accepts either.
    QSignalSpy pressed(w.get(), &fMain::OptimizeClicked);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is animated: the click comes a moment later.
    EXPECT_TRUE(pressed.count() == 1 || pressed.wait(2000));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find<QWidget>(*w, "chkBackup"))->text(QAccessible::Name),
              QStringLiteral("Create backup:"));
    // Boxes and lists are called what their labels say, never their object names.
    const std::pair<const char*, const char*> names[] = {
        {"txtFileMask", "File mask"},     {"txtBackupFolder", "Backup folder"}, {"txtTargetFolder", "Target folder"},
        {"tvFolders", "Folders"},         {"lvReport", "Files"},                {"txtPath", "Folder path"},
        {"cmdFileMask", "Apply file mask"}, {"lblSavedV", "0 bytes"},
    };
    for (const auto& [control, said] : names) EXPECT_EQ(AccessibleName(Find<QWidget>(*w, control)), QString(said)) << control;
    // The path box's clear button, shown while it holds text.
    auto* path = Find<QLineEdit>(*w, "txtPath");
    // The clear button is shown while there is text, so an empty box would make the next check say
    // nothing about it.
    ASSERT_FALSE(path->text().isEmpty());
    QStringList clear;
    // The clear button is a tool button inside the line edit, found by its type. Comparing whole
    // lists also shows that there is no second one.
    for (QToolButton* b : path->findChildren<QToolButton*>()) clear << AccessibleName(b);
    EXPECT_EQ(clear, QStringList{QStringLiteral("Clear path")});
    // Every control Tab reaches has a name.
    w->show();
    // Compared with an empty list, not tested for emptiness, so that a failure prints the controls
    // that lack a name.
    EXPECT_EQ(NamelessFocusStops(w.get()), QStringList());
}

// The Tools menu opens the converter without blocking, passing it the
// listed folder, and the modal palette window only while no converter is open.
TEST_F(MainWindow, ToolsMenuOpensTheToolWindows) {
    auto w = Open();
    w->show();
    Action(*w, "mnuTools_0")->trigger();
    auto* convert = w->findChild<fConvert*>();
    ASSERT_NE(convert, nullptr);
    EXPECT_TRUE(convert->isVisible());
    EXPECT_EQ(convert->CurrentFolder(), QString::fromStdString(gifs.string()));
    // A second click shows the same window.
    Action(*w, "mnuTools_0")->trigger();
    EXPECT_EQ(w->findChildren<fConvert*>().size(), 1);

    // While the converter is open the palette entry does nothing.
    QString opened;
    // Notes which modal window is open and closes it. When there is none it does nothing and
    // opened stays empty, which is how the first use below shows that the palette did not open.
    auto closeModal = [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    };
    // Queued although no window is expected: should the palette open after all, it is closed and
    // its name noted, and the test fails instead of hanging.
    QTimer::singleShot(0, closeModal);
    Action(*w, "mnuTools_2")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QString());

    convert->close();
    // Gives the converter's closing a chance to be carried out before the palette entry is tried
    // again.
    QCoreApplication::processEvents();
    // Queued again, because a single shot fires once and the earlier one is spent. This time
    // trigger() blocks in the palette window until the timer closes it.
    QTimer::singleShot(0, closeModal);
    Action(*w, "mnuTools_2")->trigger();
    EXPECT_EQ(opened, QStringLiteral("fPalette"));
}

// The converter's palette box is remembered across a restart.
TEST_F(MainWindow, ConverterPaletteSurvivesARestart) {
    {
        auto w = Open();
        Action(*w, "mnuTools_0")->trigger();
        auto* convert = w->findChild<fConvert*>();
        ASSERT_NE(convert, nullptr);
        EXPECT_EQ(convert->Palette(), eVideoPalette::Halftone);
        auto* box = convert->findChild<QComboBox*>(QStringLiteral("cboPalette"));
        ASSERT_NE(box, nullptr);
        // One step down in the box, from Halftone to Adaptive, made by key as a user would and not
        // by setting the index.
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(convert->Palette(), eVideoPalette::Adaptive);
        // The main window is closed with the converter still open, so the choice has to be stored
        // without the converter being closed first.
        w->close();
    }
    // The section's heading and the line break are part of the search: Palette must be the first
    // key of its own section, and 1 its whole value.
    EXPECT_NE(ReadText(ini).find("[Converter]\nPalette=1\n"), std::string::npos) << ReadText(ini);
    auto w = Open();
    Action(*w, "mnuTools_0")->trigger();
    auto* convert = w->findChild<fConvert*>();
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->Palette(), eVideoPalette::Adaptive);
    // The box must show the restored choice too, not just the value returned by Palette().
    EXPECT_EQ(convert->findChild<QComboBox*>(QStringLiteral("cboPalette"))->currentText(),
              QStringLiteral("Adaptive (best quality)"));
}

}  // namespace
}  // namespace zopra::test
