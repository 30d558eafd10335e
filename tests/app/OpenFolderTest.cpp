// The ways to open a folder besides the tree: a path typed or pasted into
// the path box, File > Open Folder…, the recent folders, dropping a folder
// or GIF files onto the window, and naming them on the command line; and
// opening the target folder in the file manager.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cFolderTree.h"
#include "cGIF.h"
#include "cReportList.h"
#include "fMain.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

class OpenFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.gif", "b.gif", "c.gif"}) WriteBytes(one / name, {'G', 'I', 'F'});
        WriteBytes(two / "x.gif", {'G', 'I', 'F'});
        WriteBytes(two / "notes.txt", {'x'});
        const std::string text = "[Folders]\nBrowseFolder=" + one.string() + "\n";
        WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::unique_ptr<fMain> Open() {
        auto w = std::make_unique<fMain>(ini);
        w->Start();
        EXPECT_TRUE(Settle(*w));
        list = w->findChild<cReportList*>(QStringLiteral("lvReport"));
        return w;
    }
    std::vector<QString> Names() const {
        std::vector<QString> names;
        for (int i = 0; i < list->Rows(); ++i) names.push_back(list->Text(i, 0));
        return names;
    }
    std::vector<bool> Ticks() const {
        std::vector<bool> ticks;
        for (int i = 0; i < list->Rows(); ++i) ticks.push_back(list->Ticked(i));
        return ticks;
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    static QString Status(const fMain& w) { return w.findChild<QLabel*>(QStringLiteral("sbInfoPanel3"))->text(); }
    static QString Current(const fMain& w) { return w.findChild<cFolderTree*>(QStringLiteral("tvFolders"))->CurrentFolder(); }

    TempDir dir;
    fs::path one = dir / "one", two = dir / "two";
    fs::path ini = dir / "Zopra.ini";
    cReportList* list = nullptr;
};

TEST_F(OpenFolder, PathTypedOrPastedIntoTheBox) {
    auto w = Open();
    auto* path = w->findChild<QLineEdit*>(QStringLiteral("txtPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), Q(one));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(path)->text(QAccessible::Name), QStringLiteral("Folder path"));
    const struct {
        QString typed;
        std::vector<QString> names;
        QString current;
    } cases[] = {
        {Q(two), {"x.gif"}, Q(two)},
        {QUrl::fromLocalFile(Q(one)).toString(), {"a.gif", "b.gif", "c.gif"}, Q(one)},
        {Q(two) + QStringLiteral("/./"), {"x.gif"}, Q(two)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        path->setFocus();
        path->selectAll();
        QTest::keyClicks(path, c.typed);
        QTest::keyClick(path, Qt::Key_Return);
        ASSERT_TRUE(Settle(*w));
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(Current(*w), c.current);
        EXPECT_EQ(w->Settings().GetBrowseFolder(), c.current.toStdString());
    }
    // A path that is no folder: said, and the list stays.
    path->setText(Q(dir / "nope"));
    emit path->returnPressed();
    ASSERT_TRUE(Settle(*w));
    EXPECT_EQ(Status(*w), QStringLiteral("No such folder: ") + Q(dir / "nope"));
    EXPECT_EQ(Names(), std::vector<QString>{"x.gif"});
}

TEST_F(OpenFolder, OpenFolderUsesTheFolderDialog) {
    auto w = Open();
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        title = dialog->windowTitle();
        dialog->setDirectory(Q(two));
        dialog->selectFile(Q(two));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w->findChild<QAction*>(QStringLiteral("mnuFileOpen"))->trigger();
    ASSERT_TRUE(Settle(*w));
    EXPECT_EQ(title, QStringLiteral("Open Folder"));
    EXPECT_EQ(Names(), std::vector<QString>{"x.gif"});
}

// The folders listed last, the latest first, kept across a restart.
TEST_F(OpenFolder, RecentFoldersAreListedAndKept) {
    auto recent = [](const fMain& w) {
        auto* menu = w.findChild<QMenu*>(QStringLiteral("mnuFileRecent"));
        emit menu->aboutToShow();
        std::vector<QString> entries;
        for (QAction* a : menu->actions())
            if (!a->data().toString().isEmpty()) entries.push_back(a->data().toString());
        return entries;
    };
    {
        auto w = Open();
        ASSERT_TRUE(w->OpenFolder(Q(two)));
        ASSERT_TRUE(Settle(*w));
        EXPECT_EQ(recent(*w), (std::vector<QString>{Q(two), Q(one)}));
        w->findChild<QAction*>(QStringLiteral("mnuFileRecent_2"))->trigger();
        ASSERT_TRUE(Settle(*w));
        EXPECT_EQ(Names(), (std::vector<QString>{"a.gif", "b.gif", "c.gif"}));
        EXPECT_EQ(recent(*w), (std::vector<QString>{Q(one), Q(two)}));
        w->close();
    }
    auto w = Open();
    EXPECT_EQ(recent(*w), (std::vector<QString>{Q(one), Q(two)}));
    w->findChild<QAction*>(QStringLiteral("mnuFileRecentClear"))->trigger();
    EXPECT_TRUE(w->Settings().RecentFolders().empty());
}

// A folder dropped onto the window opens; GIF files dropped open their
// folder with only them ticked; other files open nothing.
TEST_F(OpenFolder, DroppedFoldersAndFilesOpen) {
    auto w = Open();
    auto drop = [&](const std::vector<fs::path>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& p : paths) urls.push_back(QUrl::fromLocalFile(Q(p)));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &event);
        EXPECT_TRUE(Settle(*w));
        return true;
    };
    EXPECT_TRUE(drop({two}));
    EXPECT_EQ(Names(), std::vector<QString>{"x.gif"});
    EXPECT_TRUE(drop({one / "a.gif", one / "c.gif", two / "x.gif"}));
    EXPECT_EQ(Names(), (std::vector<QString>{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, true}));
    // Into the folder shown already.
    EXPECT_TRUE(drop({one / "b.gif"}));
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(drop({two / "notes.txt"}));
    EXPECT_EQ(Current(*w), Q(one));
}

// Files named on the command line ("Open with" in a file manager): the
// window starts in their folder, not the stored one, with only them ticked;
// a folder starts with the folder's own ticks; a folder that is gone by
// then leaves the stored one (one).
TEST_F(OpenFolder, StartOpensTheCommandLineFolderWithItsFilesTicked) {
    const struct {
        QString folder;
        QSet<QString> files;
        QString current;
        std::vector<bool> ticks;
    } cases[] = {
        {Q(one), {"a.gif", "c.gif"}, Q(one), {true, false, true}},
        {Q(one), {"b.gif"}, Q(one), {false, true, false}},
        {Q(two), {}, Q(two), {true}},
        {Q(dir / "gone"), {"a.gif"}, Q(one), {true, true, true}},
    };
    const std::string stored = ReadText(ini);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        WriteBytes(ini, std::vector<uint8_t>(stored.begin(), stored.end()));
        fMain w(ini);
        w.Start(c.folder, c.files);
        ASSERT_TRUE(Settle(w));
        list = w.findChild<cReportList*>(QStringLiteral("lvReport"));
        EXPECT_EQ(Current(w), c.current);
        EXPECT_EQ(Ticks(), c.ticks);
        w.close();
    }
}

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& Url) { urls.push_back(Url); }
};

// A GIF the optimizer makes smaller: two colours in a 256-entry palette.
std::vector<uint8_t> Roomy() {
    cGIF g;
    g.FrameInsert(1, 8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) g.FrameDIBXOR(1).Row(y)[x] = uint8_t((x + y) & 1);
    g.ScreenWidth(8);
    g.ScreenHeight(8);
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(256);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(g.SaveToStream(bytes, 1, 1, 0));
    return bytes;
}

// After a run the status bar offers the folder the results went to; File >
// Open Target Folder shows it at any time: the target folder, or the
// folder listed when originals are replaced.
TEST_F(OpenFolder, TargetFolderOpensInTheFileManager) {
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) WriteBytes(one / name, Roomy());
    const std::string text = ReadText(ini) + "TargetFolder=" + two.string() + "\n";
    WriteBytes(ini, std::vector<uint8_t>(text.begin(), text.end()));
    auto w = Open();
    UrlCatcher catcher;
    auto* button = w->findChild<QToolButton*>(QStringLiteral("cmdOpenTarget"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    QSignalSpy finished(w.get(), &fMain::BatchFinished);
    w->findChild<QPushButton*>(QStringLiteral("cmdOptimize"))->click();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(button->isVisible());
    button->click();
    w->findChild<QRadioButton*>(QStringLiteral("optTarget1"))->setChecked(true);
    w->findChild<QAction*>(QStringLiteral("mnuFileTarget"))->trigger();
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(Q(one)), QUrl::fromLocalFile(Q(two))}));
}

}  // namespace
}  // namespace zopra::test

#include "OpenFolderTest.moc"
