// The folder tree: folders that appear and go above the rows in view leave
// the selection and the rows under the pointer where they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTest>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cFolderTree.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderTree, FoldersThatComeAndGoDoNotShiftTheRowsInView) {
    TempDir dir;
    const fs::path base = dir / "base";
    for (int i = 0; i < 40; ++i) fs::create_directories(base / ("m" + std::to_string(10 + i)));
    cFolderTree tree;
    tree.resize(300, 200);
    tree.show();
    const QString selected = QString::fromStdString((base / "m40").string());
    ASSERT_TRUE(tree.SelectFolder(selected));
    auto* model = qobject_cast<QFileSystemModel*>(tree.model());
    const QModelIndex folder = model->index(QString::fromStdString(base.string()));
    auto waitForRows = [&](int rows) {
        QElapsedTimer waited;
        waited.start();
        while (model->rowCount(folder) != rows && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Let the view catch up.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
        return model->rowCount(folder) == rows;
    };
    ASSERT_TRUE(waitForRows(40));
    // The selection is brought into view as the folders above it load.
    QElapsedTimer waited;
    waited.start();
    auto inView = [&] {
        const QRect r = tree.visualRect(tree.currentIndex());
        return r.top() >= 0 && r.bottom() < tree.viewport()->height();
    };
    while (!inView() && waited.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The user takes over (any key), so the tree no longer centres the
    // selection by itself.
    QTest::keyClick(&tree, Qt::Key_Shift);
    EXPECT_FALSE(tree.Placing());
    const int top = tree.visualRect(tree.currentIndex()).top();
    ASSERT_GT(top, 0);
    ASSERT_LT(top, tree.viewport()->height());

    for (int i = 0; i < 10; ++i) fs::create_directories(base / ("a" + std::to_string(i)));
    ASSERT_TRUE(waitForRows(50));
    EXPECT_EQ(tree.CurrentFolder(), selected);
    EXPECT_EQ(tree.visualRect(tree.currentIndex()).top(), top);

    for (int i = 0; i < 10; ++i) fs::remove(base / ("a" + std::to_string(i)));
    ASSERT_TRUE(waitForRows(40));
    EXPECT_EQ(tree.CurrentFolder(), selected);
    EXPECT_EQ(tree.visualRect(tree.currentIndex()).top(), top);
}

}  // namespace
}  // namespace zopra::test
