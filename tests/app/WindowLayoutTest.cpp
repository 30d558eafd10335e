// The main window's layout and keyboard: settings that no screen could
// show, the panes' smallest sizes, the smallest window, the name column
// taking the free width, long texts that must not widen the window, the
// focus while the arrow keys walk the folder tree, and the mnemonics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QHeaderView>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QElapsedTimer>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cElidedLabel.h"
#include "cReportList.h"
#include "fMain.h"
#include "ucGIFViewer.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(gifs);
        // The list shows names and sizes; what the files hold does not matter.
        for (const char* name : {"a.gif", "b.gif"}) WriteBytes(gifs / name, {'G', 'I', 'F', '8', '9', 'a'});
        const std::string text = "[Folders]\nBrowseFolder=" + gifs.string() + "\n";
        WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Opens the window on the settings file, with More added to it.
    std::unique_ptr<fMain> Open(const std::string& more = {}) {
        if (!more.empty()) {
            const std::string text = ReadText(ini) + more;
            WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end()));
        }
        auto w = std::make_unique<fMain>(ini);
        w->Start();
        EXPECT_TRUE(Settle(*w));
        return w;
    }
    template <class T>
    static T* Find(const fMain& w, const char* name) {
        T* t = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(t, nullptr) << name;
        return t;
    }
    // Every pane shown with at least its smallest size.
    static void ExpectPanesShown(const fMain& w) {
        for (const char* name : {"tvFolders", "ucGIFViewer", "lvReport", "picOptions"}) {
            auto* pane = Find<QWidget>(w, name);
            EXPECT_TRUE(pane->isVisible()) << name;
            EXPECT_GE(pane->width(), std::max(pane->minimumSizeHint().width(), 40)) << name;
            EXPECT_GE(pane->height(), std::max(pane->minimumSizeHint().height(), 40)) << name;
        }
    }

    TempDir dir;
    fs::path gifs = dir / "gifs";
    fs::path ini = dir / "Zopra.ini";
};

TEST_F(WindowLayout, SettingsNoScreenCouldShowAreReplacedAndNotWrittenBack) {
    auto w = Open("[Form]\nHeight=-99999999999\nLeft=-9999999\n[Splitters]\nSplitterH=-500\nSplitterV=999999\n"
                  "[LV Report]\nHeader 3=100000\nHeader 4=-7\n");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w->frameGeometry())) << w->frameGeometry().x() << "," << w->frameGeometry().y();
    ExpectPanesShown(*w);
    auto* list = Find<cReportList>(*w, "lvReport");
    for (int c = 1; c < 4; ++c) {
        EXPECT_GE(list->columnWidth(c), 40) << c;
        EXPECT_LE(list->columnWidth(c), list->viewport()->width()) << c;
    }
    EXPECT_EQ(list->columnWidth(2), 75);
    w->close();
    const std::string text = ReadText(ini);
    for (const char* gone : {"-99999999999", "-9999999", "-500", "999999", "100000", "=-7"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
}

TEST_F(WindowLayout, BarsAndWindowSizesAreKeptAcrossARestart) {
    int left = 0, top = 0;
    {
        auto w = Open();
        w->resize(700, 520);
        QApplication::processEvents();
        Find<QSplitter>(*w, "ucSplitterH")->setSizes({230, 400});
        Find<QSplitter>(*w, "ucSplitterV")->setSizes({150, 250});
        Find<cReportList>(*w, "lvReport")->setColumnWidth(1, 90);
        left = Find<QSplitter>(*w, "ucSplitterH")->sizes().front();
        top = Find<QSplitter>(*w, "ucSplitterV")->sizes().front();
        w->close();
    }
    auto w = Open();
    EXPECT_EQ(w->size(), QSize(700, 520));
    EXPECT_NE(left, 194);
    EXPECT_NE(top, 275);
    EXPECT_EQ(Find<QSplitter>(*w, "ucSplitterH")->sizes().front(), left);
    EXPECT_EQ(Find<QSplitter>(*w, "ucSplitterV")->sizes().front(), top);
    EXPECT_EQ(Find<cReportList>(*w, "lvReport")->columnWidth(1), 90);
}

// The smallest window fits a 1280 x 1024 screen at scale 2 (640 x 512
// with a title bar), and at that size nothing overlaps or is cut.
TEST_F(WindowLayout, SmallestWindowFitsAHalfSizedScreenAndNothingOverlaps) {
    auto w = Open();
    const QSize least = w->minimumSizeHint();
    EXPECT_LE(least.width(), 620);
    EXPECT_LE(least.height(), 470);
    w->resize(least);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), least);
    ExpectPanesShown(*w);
    auto* options = Find<QWidget>(*w, "picOptions");
    std::vector<QWidget*> parts;
    for (QWidget* c : options->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && c->objectName() != QLatin1String("cmdOptimizationOptions")) parts.push_back(c);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(options->rect().contains(parts[i]->geometry())) << parts[i]->objectName().toStdString();
        const int narrowest = parts[i]->minimumWidth() > 0 ? parts[i]->minimumWidth() : parts[i]->minimumSizeHint().width();
        EXPECT_GE(parts[i]->width(), narrowest) << parts[i]->objectName().toStdString();
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                << parts[i]->objectName().toStdString() << " and " << parts[j]->objectName().toStdString();
    }
}

// The columns fill the list at any size: the status column takes the
// width the names and numbers leave.
TEST_F(WindowLayout, StatusColumnTakesTheFreeWidth) {
    auto w = Open();
    auto* list = Find<cReportList>(*w, "lvReport");
    auto all = [&] {
        int sum = 0;
        for (int c = 0; c < list->columnCount(); ++c) sum += list->columnWidth(c);
        return sum;
    };
    for (const QSize size : {QSize(556, 469), QSize(1000, 700)}) {
        w->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(all(), list->viewport()->width()) << size.width();
    }
    w->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(all(), list->viewport()->width());
}

// A long name in the status bar is cut there (and whole in its text and
// tooltip): the window keeps its width.
TEST_F(WindowLayout, LongTextsAreCutInTheStatusBarAndNeverWidenTheWindow) {
    const std::string name = std::string(200, 'x') + ".gif";
    WriteBytes(gifs / name, {'G', 'I', 'F'});
    auto w = Open();
    const int width = w->width();
    auto* list = Find<cReportList>(*w, "lvReport");
    int row = -1;
    for (int i = 0; i < list->Rows(); ++i)
        if (list->Text(i, 0).toStdString() == name) row = i;
    ASSERT_GE(row, 0);
    list->setCurrentItem(list->topLevelItem(row));
    EXPECT_TRUE(Settle(*w));
    auto* panel = Find<cElidedLabel>(*w, "sbInfoPanel3");
    EXPECT_TRUE(panel->text().startsWith(QString::fromStdString(name))) << panel->text().toStdString();
    EXPECT_TRUE(panel->Elided());
    EXPECT_EQ(w->width(), width);
    EXPECT_LE(w->sizeHint().width(), QGuiApplication::primaryScreen()->availableGeometry().width());
}

// The arrow keys walk the folder tree: each folder is listed, and the
// focus stays in the tree.
TEST_F(WindowLayout, ArrowKeysInTheTreeKeepTheFocusThere) {
    fs::create_directories(dir / "more");
    WriteBytes(dir / "more" / "c.gif", {'G', 'I', 'F'});
    auto w = Open();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    auto* tree = Find<QWidget>(*w, "tvFolders");
    auto* list = Find<cReportList>(*w, "lvReport");
    tree->setFocus();
    ASSERT_EQ(list->Rows(), 2);
    // The folder's own folder is listed (the tree reads folders on another
    // thread) before the keys walk into it, whatever else the folder above
    // holds meanwhile.
    auto* view = qobject_cast<QTreeView*>(tree);
    ASSERT_NE(view, nullptr);
    view->expand(view->currentIndex());
    QElapsedTimer listed;
    listed.start();
    while (view->model()->rowCount(view->currentIndex()) < 1 && listed.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const struct {
        Qt::Key key;
        int rows;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Up, 2}, {Qt::Key_Down, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(tree, step.key);
        ASSERT_TRUE(Settle(*w));
        EXPECT_EQ(list->Rows(), step.rows);
        EXPECT_EQ(QApplication::focusWidget(), tree);
    }
}

// Within each menu, and among the window's own controls with the menu
// bar, no two entries share a mnemonic.
TEST_F(WindowLayout, MnemonicsAreUniqueInEachMenu) {
    auto w = Open();
    const auto mnemonic = [](const QString& text) -> QChar {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
        return {};
    };
    auto expectUnique = [&](const QStringList& texts, const QString& where) {
        QMap<QChar, QString> seen;
        for (const QString& t : texts) {
            const QChar m = mnemonic(t);
            if (m.isNull()) continue;
            EXPECT_FALSE(seen.contains(m)) << where.toStdString() << ": " << t.toStdString() << " and "
                                           << seen.value(m).toStdString();
            seen.insert(m, t);
        }
    };
    std::vector<QMenu*> menus;
    for (QMenu* m : w->findChildren<QMenu*>()) menus.push_back(m);
    ASSERT_GE(menus.size(), 7u);
    for (QMenu* m : menus) {
        QStringList texts;
        for (QAction* a : m->actions())
            if (a->isVisible() && !a->isSeparator()) texts << a->text();
        expectUnique(texts, m->objectName() + m->title());
    }
    QStringList window;
    for (QAction* a : w->menuBar()->actions()) window << a->text();
    for (QAbstractButton* b : w->centralWidget()->findChildren<QAbstractButton*>())
        if (b->objectName() != QLatin1String("cmdCancel")) window << b->text();
    expectUnique(window, QStringLiteral("window"));
}

}  // namespace
}  // namespace zopra::test
