// "Optimize!" in the window: the report columns, failure marks, total and
// bars after a run over corpus files, the same sizes as zopra-cli optimize,
// the folder checks, Cancel during a run, ticks changed during it,
// and closing during it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "AppTestUtil.h"
#include "cRunState.h"
#include "QtTestApp.h"
#include "ReportText.h"
#include "TestSupport.h"
#include "cReportList.h"
#include "fMain.h"
#include "mStatusText.h"
#include "mGIFOptimizer.h"
#include "ucProgress.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {
    "android-gif-drawable/sample/src/main/assets/Animated-Flag-France.gif",
    "debian-ant-doc/usr/share/doc/ant/manual/Integration/anttool1.gif",
    "debian-libjs-dojo-dojox/usr/share/javascript/dojox/editor/plugins/resources/emoticons/emoticonGrin.gif",
    "debian-bwidget/usr/share/tcltk/bwidget1.9.13/images/dragfile.gif",
};


class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path corpus = CorpusDir();
        if (corpus.empty()) ZOPRA_NEED_SHARED("shared corpus not found (ZOPRA_SHARED_DIR)");
        for (const char* f : kFiles)
            if (!fs::is_regular_file(corpus / f)) ZOPRA_NEED_SHARED("corpus file missing: " + std::string(f));
        FillFolder();
        const std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\nBackupFolder=" +
                                 (dir / "backup").string() + "\nTargetFolder=" + (dir / "out").string() + "\n";
        WriteBytes(dir / "Zopra.ini", std::vector<uint8_t>(text.begin(), text.end()));
        w = std::make_unique<fMain>(dir / "Zopra.ini");
        w->Start();
        EXPECT_TRUE(Settle(*w));
        list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
    }
    // Copies the user owns and may write, as the files of a real folder
    // are (read-only files are left alone by a run), and a broken one.
    void FillFolder() {
        fs::create_directories(gifs);
        for (const char* f : kFiles) WriteBytes(gifs / fs::path(f).filename(), ReadBytes(CorpusDir() / f));
        WriteBytes(gifs / "broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
    }
    // Presses Optimize and waits for the run to end.
    void RunAndWait() {
        QSignalSpy finished(w.get(), &fMain::BatchFinished);
        w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
        ASSERT_TRUE(w->BatchActive());
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_FALSE(w->BatchActive());
    }
    int Row(const std::string& name) const {
        for (int i = 0; i < list->Rows(); ++i)
            if (list->Text(i, 0).toStdString() == name) return i;
        return -1;
    }

    TempDir dir;
    fs::path gifs = dir / "gifs";
    std::unique_ptr<fMain> w;
    cReportList* list = nullptr;
};

TEST_F(WindowRun, FillsTheReportAndMatchesTheCommandLine) {
    // A copy of the originals for the command line.
    fs::copy(gifs, dir / "cli");
    const std::string untouched = "dragfile.gif";
    list->Ticked(Row(untouched), false);
    const auto before = ReadBytes(gifs / untouched);
    RunAndWait();

    const auto run = RunProgram(CliPath(), {"optimize", (dir / "cli").string()});
    int64_t total = 0;
    int32_t optimizedFiles = 0, skippedFiles = 0;
    uint64_t processedBytes = 0;
    for (int i = 0; i < list->Rows(); ++i) {
        const std::string name = list->Text(i, 0).toStdString();
        const QString optimized = list->Text(i, cReportList::ColOptimized).trimmed();
        const QString saved = list->Text(i, cReportList::ColSaved).trimmed();
        SCOPED_TRACE(name);
        if (name == untouched) {
            EXPECT_EQ(optimized, QStringLiteral("-"));
            EXPECT_EQ(ReadBytes(gifs / name), before);
            continue;
        }
        if (name == "broken.gif") {
            EXPECT_EQ(list->RowIcon(i), cReportList::IconError);
            EXPECT_TRUE(list->topLevelItem(i)->toolTip(0).startsWith(QStringLiteral("damaged file, not optimized")))
                << list->topLevelItem(i)->toolTip(0).toStdString();
            EXPECT_EQ(optimized, QStringLiteral("-"));
            // The reason is in the row itself, not only in its tooltip.
            EXPECT_TRUE(list->Text(i, 4).startsWith(QStringLiteral("damaged file, not optimized")))
                << list->Text(i, 4).toStdString();
            continue;
        }
        EXPECT_EQ(list->RowIcon(i), cReportList::IconFileType);
        // The window's file is now what the command line made of the same original.
        EXPECT_EQ(fs::file_size(gifs / name), fs::file_size(dir / "cli" / name));
        processedBytes += list->Text(i, cReportList::ColOriginal).trimmed().toULongLong();
        if (optimized == QStringLiteral("Skipped")) {
            ++skippedFiles;
            EXPECT_EQ(saved, QStringLiteral("-"));
        } else {
            ++optimizedFiles;
            EXPECT_EQ(optimized.toULongLong(), fs::file_size(gifs / name));
            EXPECT_TRUE(saved.endsWith(QLatin1Char('%'))) << saved.toStdString();
            total += int64_t(list->Text(i, cReportList::ColOriginal).trimmed().toLongLong()) -
                     int64_t(optimized.toLongLong());
        }
        EXPECT_EQ(list->Text(i, cReportList::ColSaved).size(), saved == QStringLiteral("-") ? 1 : 8);
    }
    EXPECT_GT(total, 0);
    QLocale grouped = QLocale();
    grouped.setNumberOptions({});
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblSavedV"))->text(),
              grouped.toString(qlonglong(total)) + QStringLiteral(" bytes"));
    EXPECT_EQ(w->findChild<ucProgress*>(QStringLiteral("ucProgress"))->Value(), 0);
    // What happened, in one line, and the failures in one place.
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("sbInfoPanel3"))->text(),
              RunSummaryText(optimizedFiles, -1, skippedFiles, 1, total, processedBytes, false));
    ASSERT_EQ(w->Failures().size(), 1u);
    EXPECT_EQ(w->Failures()[0].Name, QStringLiteral("broken.gif"));
    auto* details = w->findChild<QToolButton*>(QStringLiteral("cmdFailures"));
    ASSERT_TRUE(details && details->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("Failures…"));
    details->click();
    auto* failures = w->findChild<QTreeWidget*>(QStringLiteral("lvFailures"));
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->topLevelItemCount(), 1);
    EXPECT_EQ(failures->topLevelItem(0)->text(0), QStringLiteral("broken.gif"));
    EXPECT_TRUE(failures->topLevelItem(0)->text(1).startsWith(QStringLiteral("damaged file, not optimized")));
    // Wide enough to read the reason whole, and titled once (the desktop
    // adds the program's name).
    QApplication::processEvents();
    EXPECT_GE(failures->columnWidth(1),
              failures->fontMetrics().horizontalAdvance(failures->topLevelItem(0)->text(1)))
        << failures->topLevelItem(0)->text(1).toStdString();
    EXPECT_EQ(failures->window()->windowTitle(), QStringLiteral("Files that failed"));
    failures->window()->close();
    // Nothing is left beside the files (no temporary file of the run).
    EXPECT_EQ(Listing(gifs), (std::vector<std::string>{"Animated-Flag-France.gif", "anttool1.gif", "broken.gif",
                                                       "dragfile.gif", "emoticonGrin.gif"}));
    // "Select optimized" ticks the rows with a percentage.
    list->SelectOptimized();
    for (int i = 0; i < list->Rows(); ++i) EXPECT_EQ(list->Ticked(i), list->Text(i, 3) != QStringLiteral("-"));
}

// With "Allow small colour changes" ticked (kept in the settings), rows
// whose result is the lossy one say so, as the command line's report does.
TEST_F(WindowRun, LossyResultsAreMarked) {
    w.reset();
    const std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\n[Options]\nLossy bound=12\n";
    WriteBytes(dir / "Zopra.ini", std::vector<uint8_t>(text.begin(), text.end()));
    w = std::make_unique<fMain>(dir / "Zopra.ini");
    w->Start();
    ASSERT_TRUE(Settle(*w));
    list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
    ASSERT_EQ(w->BatchOptions().LossyBound, 12u);
    fs::copy(gifs, dir / "cli");
    {
        // Originals replaced without a backup: asked once.
        DialogCloser closer(QMessageBox::Yes);
        RunAndWait();
        EXPECT_EQ(closer.text, QStringLiteral("Replace originals with results whose colours may change by up to 12?"));
    }
    const QString summary = w->findChild<QLabel*>(QStringLiteral("sbInfoPanel3"))->text();
    const auto run = RunProgram(CliPath(), {"optimize", "--lossy", "12", (dir / "cli").string()});
    int marked = 0;
    const QFontMetrics fm(list->font());
    for (int i = 0; i < list->Rows(); ++i) {
        const std::string name = list->Text(i, 0).toStdString();
        if (name == "broken.gif") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::file_size(gifs / name), fs::file_size(dir / "cli" / name));
        const size_t line = run.out.find(name);
        ASSERT_NE(line, std::string::npos) << run.out;
        const std::string row = run.out.substr(line, run.out.find('\n', line) - line);
        const bool lossy = row.find("lossy") != std::string::npos;
        // The mark has a column of its own; the saving stays readable at
        // the column's default width.
        const QString saved = list->Text(i, cReportList::ColSaved).trimmed();
        EXPECT_LE(fm.horizontalAdvance(saved) + 8, list->columnWidth(cReportList::ColSaved)) << saved.toStdString();
        EXPECT_EQ(list->Text(i, 4) == QStringLiteral("lossy"), lossy) << list->Text(i, 4).toStdString();
        if (lossy) {
            EXPECT_TRUE(list->topLevelItem(i)->toolTip(0).startsWith(QStringLiteral("Lossy: colours changed by up to 12")));
            // Copied with the word.
            list->setCurrentItem(list->topLevelItem(i));
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("\tlossy")))
                << QGuiApplication::clipboard()->text().toStdString();
        }
        marked += lossy ? 1 : 0;
    }
    EXPECT_GT(marked, 0) << run.out;
    // The summary counts them.
    EXPECT_TRUE(summary.contains(QStringLiteral(" optimized (%1 lossy), ").arg(marked))) << summary.toStdString();
}

// A GIF in the folder that is a symbolic link to a file elsewhere is left
// alone and its row says so, unless the option to follow links is on (and
// kept in the settings); then the file it names is optimized where it is
// and the link stays a link.
TEST_F(WindowRun, LinksToFilesAreLeftAloneUnlessFollowed) {
    const fs::path outside = dir / "outside/precious.gif";
    const std::vector<uint8_t> original = ReadBytes(CorpusDir() / kFiles[0]);
    WriteBytes(outside, original);
    fs::create_symlink(outside, gifs / "zz-link.gif");
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "following links" : "links left alone");
        w.reset();
        std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\n";
        if (follow) text += "[Options]\nFollow symbolic links=1\n";
        WriteBytes(dir / "Zopra.ini", std::vector<uint8_t>(text.begin(), text.end()));
        w = std::make_unique<fMain>(dir / "Zopra.ini");
        w->Start();
        ASSERT_TRUE(Settle(*w));
        list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
        EXPECT_EQ(w->BatchOptions().FollowLinks, follow);
        auto* option = w->findChild<QAction*>(QStringLiteral("mnuOptimizationOptions_followLinks"));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->isChecked(), follow);
        RunAndWait();
        int row = -1;
        for (int i = 0; i < list->Rows(); ++i)
            if (list->Text(i, 0) == QStringLiteral("zz-link.gif")) row = i;
        ASSERT_GE(row, 0);
        EXPECT_TRUE(fs::is_symlink(gifs / "zz-link.gif"));
        if (!follow) {
            EXPECT_EQ(ReadBytes(outside), original);
            EXPECT_TRUE(list->Text(row, 4).contains(QStringLiteral("symbolic link, not followed")))
                << list->Text(row, 4).toStdString();
        } else {
            EXPECT_LT(ReadBytes(outside).size(), original.size());
        }
    }
}

// "Remember optimized files" is off unless the settings say so; on, the run
// keeps each file's outcome in its extended attribute, so that the next
// run passes over it.
TEST_F(WindowRun, RememberOptionComesFromTheSettings) {
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remembering" : "not remembering");
        w.reset();
        std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\n";
        if (remember) text += "[Options]\nRemember optimized files=1\n";
        WriteBytes(dir / "Zopra.ini", std::vector<uint8_t>(text.begin(), text.end()));
        w = std::make_unique<fMain>(dir / "Zopra.ini");
        w->Start();
        ASSERT_TRUE(Settle(*w));
        auto* option = w->findChild<QAction*>(QStringLiteral("mnuOptimizationOptions_rememberResults"));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->isChecked(), remember);
        const cBatchOptions b = w->BatchOptions();
        ASSERT_EQ(b.State != nullptr, remember);
        if (remember) {
            EXPECT_EQ(b.State->Store(), eStateStore::Attribute);
        }
        // Turned the other way, it is written back.
        option->setChecked(!remember);
        ASSERT_TRUE(w->SaveSettings());
        const std::vector<uint8_t> saved = ReadBytes(dir / "Zopra.ini");
        const std::string ini(saved.begin(), saved.end());
        EXPECT_NE(ini.find(remember ? "Remember optimized files=False" : "Remember optimized files=True"), std::string::npos)
            << ini;
    }
}

// A name that is no valid UTF-8 shows with replacement marks, but its file
// is previewed and optimized by the name's own bytes.
TEST_F(WindowRun, NamesThatAreNoUtf8AreStillTheirFiles) {
    const std::string odd = "bad\xffname.gif";
    const std::vector<uint8_t> original = ReadBytes(CorpusDir() / kFiles[0]);
    WriteBytes(gifs / odd, original);
    w.reset();
    w = std::make_unique<fMain>(dir / "Zopra.ini");
    w->Start();
    ASSERT_TRUE(Settle(*w));
    list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
    int row = -1;
    for (int i = 0; i < list->Rows(); ++i)
        if (list->FileName(i) == odd) row = i;
    ASSERT_GE(row, 0);
    RunAndWait();
    EXPECT_EQ(list->Text(row, 4), QString()) << list->Text(row, 4).toStdString();
    EXPECT_LT(ReadBytes(gifs / odd).size(), original.size());
}

TEST_F(WindowRun, FolderChecksStopTheRunBeforeAnythingIsTouched) {
    // A folder this user may not write (for root, who may write any, one of
    // the system's own, which refuses with "Operation not permitted").
    fs::path ro = "/proc/1";
    const std::string refused = ::geteuid() == 0 ? "(Operation not permitted)" : "(Permission denied)";
    const std::string backupRefused = "Backup folder cannot be written " + refused + ". Please, select another folder.";
    const std::string targetRefused = "Target folder cannot be written " + refused + ". Please, select another folder.";
    if (::geteuid() != 0) {
        ro = dir / "ro";
        fs::create_directories(ro);
        fs::permissions(ro, fs::perms(0555));
    }
    auto* modify = w->findChild<QRadioButton*>(QStringLiteral("optTarget0"));
    auto* save = w->findChild<QRadioButton*>(QStringLiteral("optTarget1"));
    auto* backup = w->findChild<QCheckBox*>(QStringLiteral("chkBackup"));
    struct Case {
        bool saveTo, withBackup;
        fs::path backupFolder, targetFolder;
        const char* message;
    } cases[] = {
        {false, true, dir.Path() / "none", dir.Path(), "Backup folder does not exist. Please, select a valid folder."},
        {true, false, dir.Path(), dir.Path() / "none", "Target folder does not exist. Please, select a valid folder."},
        {false, true, gifs, dir.Path(), "Backup folder can not be current source folder."},
        {true, false, dir.Path(), gifs / ".", "Target folder can not be current source folder."},
        // Folders that cannot be written: said once, before the run.
        {false, true, ro, dir.Path(), backupRefused.c_str()},
        {true, false, dir.Path(), ro, targetRefused.c_str()},
    };
    const auto listing = Listing(gifs);
    for (const Case& c : cases) {
        (c.saveTo ? save : modify)->setChecked(true);
        backup->setChecked(c.withBackup);
        w->Settings().SetBackupFolder(c.backupFolder.string());
        w->Settings().SetTargetFolder(c.targetFolder.string());
        DialogCloser closer;
        w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
        EXPECT_FALSE(w->BatchActive()) << c.message;
        EXPECT_EQ(closer.text.toStdString(), c.message);
    }
    EXPECT_EQ(Listing(gifs), listing);
    // The files' own folder, when the originals are to be replaced.
    if (::geteuid() != 0) {
        modify->setChecked(true);
        backup->setChecked(false);
        fs::permissions(gifs, fs::perms(0555));
        DialogCloser closer;
        w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
        fs::permissions(gifs, fs::perms(0755));
        EXPECT_FALSE(w->BatchActive());
        EXPECT_TRUE(closer.text.startsWith(QStringLiteral("The folder of the files cannot be written")));
    }
}

// A pipeline whose calls from the FromCall'th on wait, asking for a stop
// between their units like the long steps do, until a stop comes (or
// Released is set); the calls under way are counted.
struct WaitingPipeline {
    int fromCall = 1;
    std::atomic<int> calls{0};
    std::atomic<int> waiting{0};
    std::atomic<bool> released{false};
    cBatchRun::PipelineFn Fn() {
        return [this](cGIF& gif, const OptimizeOptions& options, iProgress& progress) {
            if (++calls >= fromCall) {
                progress.Max(1000);
                progress.Value(500);
                ++waiting;
                while (!released.load()) {
                    try {
                        progress.CheckStop();
                    } catch (...) {
                        --waiting;
                        throw;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                --waiting;
            }
            return OptimizeDocument(gif, options, progress);
        };
    }
};

bool WaitFor(const std::function<bool()>& Done, int Ms = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (!Done() && waited.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return Done();
}

// Cancel (the button, or Esc) while the third of five ticked files is under
// way: the button says "Stopping…" at once and is disabled, the files under
// way stop within a second and are left as they were ("Cancelled"), the
// rest are not touched and show nothing. With three files at once all
// three are under way; the status bar names the first with its step.
TEST_F(WindowRun, CancelStopsTheFilesUnderWayAtOnceAndLeavesThemWhole) {
    struct Case {
        const char* name;
        int jobs;
        int blockFrom;  // the first pipeline call that waits
        bool escape;
    } cases[] = {{"one file at a time, Cancel", 1, 3, false}, {"three files at once, Esc", 3, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillFolder();
        // Five ticked files: the four corpus files and one more.
        WriteBytes(gifs / "zzz.gif", ReadBytes(gifs / "anttool1.gif"));
        w->PathChange();
        ASSERT_TRUE(Settle(*w));
        list->Ticked(Row("broken.gif"), false);
        ASSERT_EQ(list->Rows(), 6);
        std::vector<int> ticked;
        std::vector<std::vector<uint8_t>> before;
        for (int i = 0; i < list->Rows(); ++i) {
            if (!list->Ticked(i)) continue;
            ticked.push_back(i);
            before.push_back(ReadBytes(gifs / list->Text(i, 0).toStdString()));
        }
        WaitingPipeline pipeline;
        pipeline.fromCall = c.blockFrom;
        w->Jobs(c.jobs);
        w->Pipeline(pipeline.Fn());
        QSignalSpy finished(w.get(), &fMain::BatchFinished);
        w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
        auto* current = w->findChild<ucProgress*>(QStringLiteral("ucProgressCurrent"));
        auto* status = w->findChild<QLabel*>(QStringLiteral("sbInfoPanel3"));
        const QString first = list->Text(ticked[c.jobs > 1 ? 0 : 2], 0);
        const QString more = c.jobs > 1 ? QStringLiteral(" (+2)") : QString();
        const QString step = RunStepText(first + more, QStringLiteral("optimizing"), 500, 1000);
        if (!WaitFor([&] { return pipeline.waiting.load() == (c.jobs > 1 ? 3 : 1) && status->text() == step; })) {
            pipeline.released = true;
            FAIL() << "the files never got under way: " << status->text().toStdString();
        }
        EXPECT_GT(current->Value(), 0);
        // The total moves within the files under way too.
        auto* total = w->findChild<ucProgress*>(QStringLiteral("ucProgress"));
        if (c.jobs > 1) {
            EXPECT_GT(total->Value(), 0);
        }
        EXPECT_LT(total->Value(), total->Max());
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        QElapsedTimer stopping;
        stopping.start();
        if (c.escape) {
            w->activateWindow();
            QApplication::setActiveWindow(w.get());
            QTest::keyClick(list, Qt::Key_Escape);
        } else {
            cancel->click();
        }
        EXPECT_TRUE(w->CancelRequested());
        EXPECT_EQ(cancel->text(), QStringLiteral("Stopping…"));
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_EQ(status->text(), QStringLiteral("Stopping…"));
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_LT(stopping.elapsed(), 1000);
        EXPECT_EQ(pipeline.calls.load(), 3);
        for (size_t k = 0; k < ticked.size(); ++k) {
            const int row = ticked[k];
            const std::string name = list->Text(row, 0).toStdString();
            SCOPED_TRACE(name);
            const bool stopped = c.jobs > 1 ? k < 3 : k == 2;
            const bool done = c.jobs == 1 && k < 2;
            if (!done) {
                EXPECT_EQ(ReadBytes(gifs / name), before[k]);
            }
            const QString optimized = list->Text(row, cReportList::ColOptimized);
            if (stopped) EXPECT_EQ(optimized, QString::fromStdString(CancelledText()));
            else if (!done) EXPECT_EQ(optimized, QStringLiteral("-"));
            else EXPECT_NE(optimized, QStringLiteral("-"));
        }
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("Cancelled: "))) << status->text().toStdString();
        EXPECT_FALSE(w->CancelRequested());
        EXPECT_FALSE(w->BatchActive());
        EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
        EXPECT_TRUE(cancel->isEnabled());
        // Nothing is left beside the files.
        EXPECT_EQ(Listing(gifs).size(), 6u);
    }
    EXPECT_TRUE(w->close());
}

// Ticks stay changeable during a run and are read when a file's turn comes:
// a row unticked before its turn is left alone, a row ticked before its
// turn is optimized. The ticked rows lose an earlier run's results when the
// run starts; the others keep them.
TEST_F(WindowRun, TicksAreReadWhenEachFileComesUp) {
    RunAndWait();
    const int flag = Row("Animated-Flag-France.gif"), ant = Row("anttool1.gif"), grin = Row("emoticonGrin.gif"),
              drag = Row("dragfile.gif"), broken = Row("broken.gif");
    ASSERT_NE(list->Text(ant, cReportList::ColOptimized), QStringLiteral("-"));
    const QString antBefore = list->Text(ant, cReportList::ColOptimized);
    // Fresh originals (the first run replaced them); the list keeps its rows.
    FillFolder();
    const auto grinBytes = ReadBytes(gifs / "emoticonGrin.gif");
    list->Ticked(ant, false);
    list->Ticked(drag, false);
    list->Ticked(broken, false);
    WaitingPipeline pipeline;
    w->Jobs(1);
    w->Pipeline(pipeline.Fn());
    QSignalSpy finished(w.get(), &fMain::BatchFinished);
    w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
    ASSERT_TRUE(WaitFor([&] { return pipeline.waiting.load() == 1; }));
    // Under way: the first ticked row; the cleared and the kept results.
    EXPECT_EQ(list->Text(flag, cReportList::ColOptimized), QStringLiteral("-"));
    EXPECT_EQ(list->Text(flag, cReportList::ColSaved), QStringLiteral("-"));
    EXPECT_EQ(list->Text(grin, cReportList::ColOptimized), QStringLiteral("-"));
    EXPECT_EQ(list->Text(ant, cReportList::ColOptimized), antBefore);
    EXPECT_EQ(list->RowIcon(broken), cReportList::IconError);
    // Changed while the first file is under way: a click on the check box,
    // as the user does it.
    const QRect box = list->visualItemRect(list->topLevelItem(grin));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 2 + list->indentation() / 2, box.center().y()));
    if (list->Ticked(grin)) list->Ticked(grin, false);  // a style whose check box lies elsewhere
    list->Ticked(drag, true);
    pipeline.released = true;
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(list->Text(grin, cReportList::ColOptimized), QStringLiteral("-"));
    EXPECT_EQ(ReadBytes(gifs / "emoticonGrin.gif"), grinBytes);
    EXPECT_NE(list->Text(drag, cReportList::ColOptimized), QStringLiteral("-"));
    EXPECT_EQ(list->Text(ant, cReportList::ColOptimized), antBefore);
    EXPECT_EQ(pipeline.calls.load(), 2);
}

// Closing during a run asks; "No" leaves the run going, "Yes" stops it
// (saying "Stopping…") and the window closes when it has ended, storing
// its settings.
TEST_F(WindowRun, ClosingDuringARunAsksThenStopsAndQuits) {
    WaitingPipeline pipeline;
    w->Jobs(1);
    w->Pipeline(pipeline.Fn());
    QSignalSpy finished(w.get(), &fMain::BatchFinished);
    w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
    ASSERT_TRUE(WaitFor([&] { return pipeline.waiting.load() == 1; }));
    {
        DialogCloser no(QMessageBox::No);
        EXPECT_FALSE(w->close());
        EXPECT_EQ(no.text, QStringLiteral("Stop the run and quit?"));
    }
    EXPECT_TRUE(w->BatchActive());
    EXPECT_FALSE(w->CancelRequested());
    fs::remove(dir / "Zopra.ini");
    {
        DialogCloser yes(QMessageBox::Yes);
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(yes.seen);
    }
    EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("Stopping…"));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }, 5000));
    EXPECT_TRUE(fs::exists(dir / "Zopra.ini"));
    EXPECT_EQ(pipeline.calls.load(), 1);
}

// Files that cannot be written: a read-only original, and a target folder
// that goes away during the run. No original is lost or half-written, the
// run goes on, and the rows say why.
TEST_F(WindowRun, UnwritableFilesAreReportedAndLeftWhole) {
    const std::string readOnly = "dragfile.gif";
    fs::permissions(gifs / readOnly, fs::perms(0444));
    const auto roBytes = ReadBytes(gifs / readOnly);
    list->Ticked(Row("broken.gif"), false);
    RunAndWait();
    const int ro = Row(readOnly);
    EXPECT_EQ(list->RowIcon(ro), cReportList::IconError);
    EXPECT_EQ(list->topLevelItem(ro)->toolTip(0), QStringLiteral("read-only"));
    EXPECT_EQ(list->Text(ro, cReportList::ColOptimized).trimmed(), QStringLiteral("-"));
    EXPECT_EQ(ReadBytes(gifs / readOnly), roBytes);
    for (const char* other : {"Animated-Flag-France.gif", "anttool1.gif", "emoticonGrin.gif"}) {
        EXPECT_EQ(list->RowIcon(Row(other)), cReportList::IconFileType) << other;
        EXPECT_NE(list->Text(Row(other), cReportList::ColOptimized).trimmed(), QStringLiteral("-")) << other;
    }

    // Into a target folder that the second file's work deletes (while the
    // first file's write may still be under way: it overlaps the next file).
    fs::permissions(gifs / readOnly, fs::perms(0644));
    FillFolder();
    w->PathChange();
    ASSERT_TRUE(Settle(*w));
    list->Ticked(Row("broken.gif"), false);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    w->Settings().SetTargetFolder(out.string());
    w->findChild<QRadioButton*>(QStringLiteral("optTarget1"))->setChecked(true);
    std::map<std::string, std::vector<uint8_t>> originals;
    for (const auto& e : fs::directory_iterator(gifs)) originals[e.path().filename().string()] = ReadBytes(e.path());
    std::atomic<int> calls{0};
    w->Jobs(1);
    w->Pipeline([&](cGIF& gif, const OptimizeOptions& options, iProgress& progress) {
        if (++calls == 2) {
            // The first file's writer may be making its temporary file in
            // there meanwhile: removed until it is gone.
            std::error_code ec;
            for (int tries = 0; tries < 100 && fs::exists(out); ++tries) fs::remove_all(out, ec);
        }
        return OptimizeDocument(gif, options, progress);
    });
    RunAndWait();
    EXPECT_FALSE(fs::exists(out));
    for (const auto& [name, bytes] : originals) EXPECT_EQ(ReadBytes(gifs / name), bytes) << name;
    int failed = 0;
    for (int i = 0; i < list->Rows(); ++i) {
        if (list->RowIcon(i) != cReportList::IconError) continue;
        ++failed;
        const QString tip = list->topLevelItem(i)->toolTip(0);
        // Found gone before the write, or during it.
        EXPECT_TRUE(tip.startsWith(QStringLiteral("cannot write the result")) &&
                    (tip.contains(QStringLiteral("no longer exists")) ||
                     (i == 0 && tip.contains(QStringLiteral("No such file or directory")))))
            << list->Text(i, 0).toStdString() << ": " << tip.toStdString();
    }
    // The files after the first that had a smaller result to write.
    EXPECT_GE(failed, 1);
}

// A file changed on disk since the scan is optimized as it is now, and its
// row shows its size now, from which the saving is reckoned.
TEST_F(WindowRun, FileChangedSinceTheScanShowsItsSizeNow) {
    const std::string name = "anttool1.gif";
    const auto now = ReadBytes(gifs / "Animated-Flag-France.gif");
    ASSERT_NE(now.size(), fs::file_size(gifs / name));
    WriteBytes(gifs / name, now);
    for (int i = 0; i < list->Rows(); ++i) list->Ticked(i, list->Text(i, 0).toStdString() == name);
    RunAndWait();
    const int row = Row(name);
    EXPECT_EQ(list->Text(row, cReportList::ColOriginal), QString::fromStdString(SizeText(now.size())));
    const QString optimized = list->Text(row, cReportList::ColOptimized).trimmed();
    ASSERT_NE(optimized, QStringLiteral("Skipped"));
    EXPECT_EQ(list->Text(row, cReportList::ColSaved),
              QString::fromStdString(SavedPercentText(now.size(), optimized.toULongLong())));
    QLocale grouped = QLocale();
    grouped.setNumberOptions({});
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblSavedV"))->text(),
              grouped.toString(qlonglong(now.size() - optimized.toULongLong())) + QStringLiteral(" bytes"));
}

}  // namespace
}  // namespace zopra::test
