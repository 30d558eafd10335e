// "Optimize!" in the window: the report columns, failure marks, total and
// bars after a run over corpus files, the same sizes as zopra-cli optimize,
// the folder checks, Cancel during a run, and the refused close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cReportList.h"
#include "fMain.h"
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
        if (corpus.empty()) GTEST_SKIP() << "shared corpus not found (ZOPRA_SHARED_DIR)";
        fs::create_directories(gifs);
        for (const char* f : kFiles) {
            if (!fs::is_regular_file(corpus / f)) GTEST_SKIP() << "corpus file missing: " << f;
            // Copies the user owns and may write, as the files of a real
            // folder are: read-only files are left alone by a run.
            WriteBytes(gifs / fs::path(f).filename(), ReadBytes(corpus / f));
        }
        WriteBytes(gifs / "broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
        const std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\nBackupFolder=" +
                                 (dir / "backup").string() + "\nTargetFolder=" + (dir / "out").string() + "\n";
        WriteBytes(dir / "Zopra.ini", std::vector<uint8_t>(text.begin(), text.end()));
        w = std::make_unique<fMain>(dir / "Zopra.ini");
        w->Start();
        list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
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
            EXPECT_FALSE(list->topLevelItem(i)->toolTip(0).isEmpty());
            EXPECT_EQ(optimized, QStringLiteral("-"));
            continue;
        }
        EXPECT_EQ(list->RowIcon(i), cReportList::IconFileType);
        // The window's file is now what the command line made of the same original.
        EXPECT_EQ(fs::file_size(gifs / name), fs::file_size(dir / "cli" / name));
        if (optimized == QStringLiteral("Skipped")) {
            EXPECT_EQ(saved, QStringLiteral("-"));
        } else {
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
    // "Select optimized" ticks the rows with a percentage.
    list->SelectOptimized();
    for (int i = 0; i < list->Rows(); ++i) EXPECT_EQ(list->Ticked(i), list->Text(i, 3) != QStringLiteral("-"));
}

TEST_F(WindowRun, FolderChecksStopTheRunBeforeAnythingIsTouched) {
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
}

TEST_F(WindowRun, CancelFinishesTheFileUnderWayAndLeavesTheRest) {
    // One file at a time through a pipeline that waits on the third file
    // until Cancel has been pressed.
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> calls{0};
    bool released = false;
    w->Jobs(1);
    w->Pipeline([&](cGIF& gif, const OptimizeOptions& options, iProgress& progress) {
        if (++calls == 3) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return released; });
        }
        return OptimizeDocument(gif, options, progress);
    });
    // Five ticked files: the four corpus files and one more.
    WriteBytes(gifs / "zzz.gif", ReadBytes(gifs / "anttool1.gif"));
    w->PathChange();
    list->Ticked(Row("broken.gif"), false);
    ASSERT_EQ(list->Rows(), 6);
    QSignalSpy finished(w.get(), &fMain::BatchFinished);
    w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
    QElapsedTimer waited;
    waited.start();
    while (calls.load() < 3 && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            released = true;
        }
        cv.notify_all();
    };
    if (calls.load() < 3) {
        release();
        FAIL() << "the third file never started";
    }
    {
        // The window answers while the third file is under way.
        DialogCloser closer;
        EXPECT_FALSE(w->close());
        EXPECT_EQ(closer.text, QStringLiteral("Unable to quit application now!"));
    }
    w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    release();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(calls.load(), 3);
    // The ticked rows in order: three reported, two untouched.
    int reported = 0, untouched = 0;
    for (int i = 0; i < list->Rows(); ++i) {
        if (!list->Ticked(i)) continue;
        (list->Text(i, cReportList::ColOptimized) == QStringLiteral("-") ? untouched : reported)++;
    }
    EXPECT_EQ(reported, 3);
    EXPECT_EQ(untouched, 2);
    EXPECT_FALSE(w->CancelRequested());
    EXPECT_TRUE(w->close());
}

}  // namespace
}  // namespace zopra::test
