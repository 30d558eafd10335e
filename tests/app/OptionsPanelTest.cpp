// The options drop-down button: a click completes only when the left button
// goes down and comes up inside it, and not while a run greys it out.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include "QtTestApp.h"
#include "cOptionsPanel.h"

namespace zopra::test {
namespace {

// Drives a cOptionsPanel with synthetic input and counts its DropDown signals with a spy. The
// mouse test builds a new panel for each case, so neither the pushed state nor the count carries
// over, and sends press and release straight to the panel in its own coordinates. The keyboard
// test keeps one panel, so its counts add up from step to step.
TEST(OptionsPanel, DropDownNeedsPressAndReleaseInsideTheButton) {
    struct Case {
        QPoint press, release;
        Qt::MouseButton button;
        bool inactive;
        int dropDowns;
    } cases[] = {
        {{10, 15}, {12, 20}, Qt::LeftButton, false, 1},
        {{10, 15}, {60, 20}, Qt::LeftButton, false, 0},   // released outside
        {{60, 15}, {10, 15}, Qt::LeftButton, false, 0},   // pressed outside
        {{10, 15}, {10, 15}, Qt::RightButton, false, 0},
        {{10, 15}, {10, 15}, Qt::LeftButton, true, 0},    // greyed during a run
        {{5, 10}, {24, 29}, Qt::LeftButton, false, 1},    // the button's corners
        {{25, 30}, {25, 30}, Qt::LeftButton, false, 0},   // just outside
    };
    for (const Case& c : cases) {
        cOptionsPanel panel;
        panel.resize(300, 200);
        panel.show();
        panel.Inactive(c.inactive);
        QSignalSpy spy(&panel, &cOptionsPanel::DropDown);
        QTest::mousePress(&panel, c.button, {}, c.press);
        // Pushed follows the press alone: pressing at 10,15 sets it in the second case too,
        // although the release at 60,20 then emits nothing.
        EXPECT_EQ(panel.Pushed(), !c.inactive && c.button == Qt::LeftButton && panel.ButtonRect().contains(c.press));
        QTest::mouseRelease(&panel, c.button, {}, c.release);
        // The release ends the pushed state wherever it lands, even when no drop-down follows.
        EXPECT_FALSE(panel.Pushed());
        EXPECT_EQ(spy.count(), c.dropDowns) << c.press.x() << "," << c.press.y() << " -> " << c.release.x();
    }
}

TEST(OptionsPanel, KeyboardAndScreenReadersOpenTheMenuToo) {
    cOptionsPanel panel;
    panel.resize(300, 200);
    panel.show();
    QSignalSpy spy(&panel, &cOptionsPanel::DropDown);
    QToolButton* key = panel.KeyboardButton();
    ASSERT_EQ(key->objectName(), QStringLiteral("cmdOptimizationOptions"));
    QTest::keyClick(key, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(key, Qt::Key_Return);
    // Alt+Down and Return emit once each.
    EXPECT_EQ(spy.count(), 2);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(key);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Optimization options"));
    key->click();
    EXPECT_EQ(spy.count(), 3);
    panel.Inactive(true);
    QTest::keyClick(key, Qt::Key_Return);
    key->click();
    // Still 3: while inactive, neither the key nor the programmatic click emits.
    EXPECT_EQ(spy.count(), 3);
}

}  // namespace
}  // namespace zopra::test
