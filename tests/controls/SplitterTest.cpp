// The splitter bar: its limits and a drag through the mouse.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>

#include "QtTestApp.h"
#include "ucSplitter.h"

namespace zopra::test {
namespace {

// The edge is the pointer less the grab offset, held between the limits: 203 - 3 gives 200, and 78
// - 3 lands exactly on the minimum, 75.
TEST(Splitter, ClampRaisesToMinThenLowersToMax) {
    struct Case {
        int32_t pointer, grab;
        double min, max;
        int32_t edge;
    } cases[] = {
        {20, 0, 75, 400, 75}, {500, 0, 75, 400, 400}, {203, 3, 75, 400, 200}, {78, 3, 75, 400, 75},
    };
    for (const Case& c : cases) EXPECT_EQ(ucSplitter::Clamp(c.pointer, c.grab, c.min, c.max), c.edge) << c.pointer;
}

// Each setter checks its value against the other limit as stored at that moment, so the order of
// calls matters: the maximum goes first here and in the drag tests.
TEST(Splitter, LimitsCannotCross) {
    ucSplitter bar;
    bar.xMax(400);
    bar.xMin(500);  // above the maximum: stored as the maximum
    EXPECT_EQ(bar.xMin(), 400);
    bar.xMax(300);  // below the minimum: stored as the minimum
    EXPECT_EQ(bar.xMax(), 400);
    bar.yMax(100);
    bar.yMin(75);
    EXPECT_EQ(bar.yMin(), 75);
    EXPECT_EQ(bar.yMax(), 100);
}

// A bar 6 wide at x 200 that may travel from 75 to 400. SetUp leaves Initialize to each test,
// because a bar without it must stay put.
class SplitterDrag : public ::testing::Test {
protected:
    void SetUp() override {
        parent.resize(600, 400);
        // The parent owns the bar and deletes it.
        bar = new ucSplitter(&parent);
        bar->setGeometry(200, 0, 6, 400);
        bar->xMax(400);
        bar->xMin(75);
        parent.show();
    }
    void Send(QEvent::Type type, QPoint inParent, Qt::MouseButtons buttons) {
        // Mapped afresh for every event, since the bar moves during a drag: parent x 303 is local
        // 103 with the bar at 200, but 228 once it is at 75.
        const QPoint local = bar->mapFrom(&parent, inParent);
        QMouseEvent e(type, QPointF(local), QPointF(bar->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // Delivered before the call returns, and to the bar even when the point lies outside it,
        // so its position can be checked at once.
        QCoreApplication::sendEvent(bar, &e);
    }
    QWidget parent;
    ucSplitter* bar = nullptr;
};

// The press at 203 grabs the bar 3 pixels in, so the pointer at 303 puts it at 300, while 20 and
// 900 stop at the limits.
TEST_F(SplitterDrag, StaysWithinItsLimitsAndReportsTheRelease) {
    bar->Initialize(&parent);
    QSignalSpy moved(bar, &ucSplitter::Move);
    QSignalSpy released(bar, &ucSplitter::Release);
    Send(QEvent::MouseButtonPress, QPoint(203, 50), Qt::LeftButton);
    EXPECT_TRUE(bar->Dragging());
    Send(QEvent::MouseMove, QPoint(20, 60), Qt::LeftButton);
    EXPECT_EQ(bar->x(), 75);
    Send(QEvent::MouseMove, QPoint(303, 60), Qt::LeftButton);
    EXPECT_EQ(bar->x(), 300);
    Send(QEvent::MouseMove, QPoint(900, 60), Qt::LeftButton);
    EXPECT_EQ(bar->x(), 400);
    EXPECT_EQ(bar->y(), 0);
    ASSERT_EQ(moved.count(), 3);
    EXPECT_EQ(moved.at(2).at(0).toInt(), 400);
    // The pointer's y, although the bar itself stays at y 0.
    EXPECT_EQ(moved.at(2).at(1).toInt(), 60);
    Send(QEvent::MouseButtonRelease, QPoint(900, 60), Qt::NoButton);
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(released.count(), 1);
    // After the release, moves do nothing.
    Send(QEvent::MouseMove, QPoint(100, 60), Qt::NoButton);
    EXPECT_EQ(bar->x(), 400);
}

// Grabbed 2 pixels down: 10 - 2 is raised to 75, and 252 - 2 gives 250. The pointer's x changes
// too, but the bar's stays 0.
TEST_F(SplitterDrag, HorizontalBarMovesUpAndDown) {
    bar->setGeometry(0, 200, 600, 6);
    bar->Orientation(1);
    bar->yMax(300);
    bar->yMin(75);
    bar->Initialize(&parent);
    Send(QEvent::MouseButtonPress, QPoint(50, 202), Qt::LeftButton);
    Send(QEvent::MouseMove, QPoint(80, 10), Qt::LeftButton);
    EXPECT_EQ(bar->pos(), QPoint(0, 75));
    Send(QEvent::MouseMove, QPoint(80, 252), Qt::LeftButton);
    EXPECT_EQ(bar->pos(), QPoint(0, 250));
}

// The same press and move as a working drag, yet the bar stays at 200 and the button's release
// emits no Release.
TEST_F(SplitterDrag, WithoutInitializeItDoesNotMove) {
    QSignalSpy released(bar, &ucSplitter::Release);
    Send(QEvent::MouseButtonPress, QPoint(203, 50), Qt::LeftButton);
    Send(QEvent::MouseMove, QPoint(300, 60), Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, QPoint(300, 60), Qt::NoButton);
    EXPECT_EQ(bar->x(), 200);
    EXPECT_EQ(released.count(), 0);
}

}  // namespace
}  // namespace zopra::test
