// The options drop-down button: a click completes only when the left button
// goes down and comes up inside it, and not while a run greys it out.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "QtTestApp.h"
#include "cOptionsPanel.h"

namespace zopra::test {
namespace {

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
        EXPECT_EQ(panel.Pushed(), !c.inactive && c.button == Qt::LeftButton && panel.ButtonRect().contains(c.press));
        QTest::mouseRelease(&panel, c.button, {}, c.release);
        EXPECT_FALSE(panel.Pushed());
        EXPECT_EQ(spy.count(), c.dropDowns) << c.press.x() << "," << c.press.y() << " -> " << c.release.x();
    }
}

}  // namespace
}  // namespace zopra::test
