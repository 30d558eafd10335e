// The number box: what it makes of typed text, the spin buttons, keys and
// wheel (up always raises), lists of values, and that listeners only see
// numbers within its range.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "QtTestApp.h"
#include "ucUpDownBox.h"

namespace zopra::test {
namespace {

TEST(UpDownBox, CheckTextTable) {
    const std::vector<int32_t> cubes = {8, 27, 64, 125, 216};
    struct Case {
        const char* text;
        int32_t min, max;
        bool cubes;
        QValidator::State state;
        int32_t replacement;  // 0: none
    } cases[] = {
        {"5", 5, 6000, false, QValidator::Acceptable, 0},
        {"6000", 5, 6000, false, QValidator::Acceptable, 0},
        {"123", 5, 6000, false, QValidator::Acceptable, 0},
        {"6001", 5, 6000, false, QValidator::Acceptable, 6000},
        {"99999999999999999999999", 5, 6000, false, QValidator::Acceptable, 6000},
        // On its way to a number of the range: held until the editing ends.
        {"", 5, 6000, false, QValidator::Intermediate, 0},
        {"-", 5, 6000, false, QValidator::Intermediate, 0},
        {"1", 5, 6000, false, QValidator::Intermediate, 0},
        {"-3", 5, 6000, false, QValidator::Intermediate, 0},
        // Not a number: refused, so the keystroke is dropped.
        {"12a", 5, 6000, false, QValidator::Invalid, 0},
        {" 7", 5, 6000, false, QValidator::Invalid, 0},
        {"+7", 5, 6000, false, QValidator::Invalid, 0},
        {"\xd9\xa3", 0, 100, false, QValidator::Invalid, 0},  // an Arabic-Indic three
        // A list of values: numbers between them wait for the editing's end.
        {"125", 8, 216, true, QValidator::Acceptable, 0},
        {"100", 8, 216, true, QValidator::Intermediate, 0},
        {"300", 8, 216, true, QValidator::Acceptable, 216},
    };
    for (const Case& c : cases) {
        const auto r = ucUpDownBox::CheckText(QString::fromUtf8(c.text), c.min, c.max,
                                              c.cubes ? cubes : std::vector<int32_t>{});
        EXPECT_EQ(r.State, c.state) << c.text;
        EXPECT_EQ(r.Replacement.value_or(0), c.replacement) << c.text;
    }
}

TEST(UpDownBox, NearestValue) {
    const std::vector<int32_t> cubes = {8, 27, 64, 125, 216, 1000};
    EXPECT_EQ(ucUpDownBox::Nearest(100, 8, 216, cubes), 125);
    EXPECT_EQ(ucUpDownBox::Nearest(90, 8, 216, cubes), 64);
    EXPECT_EQ(ucUpDownBox::Nearest(5000, 8, 216, cubes), 216);  // 1000 is out of the range
    EXPECT_EQ(ucUpDownBox::Nearest(-5, 8, 216, cubes), 8);
    EXPECT_EQ(ucUpDownBox::Nearest(150, 100, 200, {100, 200}), 100);  // the lower of two as near
    EXPECT_EQ(ucUpDownBox::Nearest(int64_t(1) << 40, 5, 6000), 6000);
    EXPECT_EQ(ucUpDownBox::Nearest(3, 5, 6000), 5);
}

class UpDown : public ::testing::Test {
protected:
    void SetUp() override {
        box.Min(5);
        box.Max(6000);
        box.Value(5);
        box.resize(100, box.sizeHint().height());
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        QObject::connect(&box, &ucUpDownBox::Change, [this] { seen.push_back(box.Value()); });
        box.setFocus();
        box.TextBox()->selectAll();
    }
    // A click on the upper (Up) or lower half of the spin buttons.
    void ClickButton(bool Up) {
        const QPoint at(box.width() - 4, Up ? box.height() / 4 : box.height() * 3 / 4);
        QTest::mouseClick(&box, Qt::LeftButton, {}, at);
    }
    void Wheel(int Delta) {
        const QPointF at(box.width() / 2.0, box.height() / 2.0);
        QWheelEvent wheel(at, box.mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &wheel);
    }
    ucUpDownBox box;
    std::vector<int32_t> seen;
};

TEST_F(UpDown, UpRaisesAndDownLowersWithButtonsKeysAndWheel) {
    box.Value(100);
    ClickButton(true);
    EXPECT_EQ(box.Value(), 101);
    ClickButton(false);
    ClickButton(false);
    EXPECT_EQ(box.Value(), 99);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.Value(), 100);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.Value(), 99);
    EXPECT_EQ(box.TextBox()->selectedText(), QStringLiteral("99"));
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.Value(), 109);
    QTest::keyClick(&box, Qt::Key_PageDown);
    QTest::keyClick(&box, Qt::Key_PageDown);
    EXPECT_EQ(box.Value(), 89);
    Wheel(120);
    EXPECT_EQ(box.Value(), 90);
    Wheel(-120);
    EXPECT_EQ(box.Value(), 89);
    // Without the focus the wheel is left to the window around the box.
    box.clearFocus();
    Wheel(120);
    EXPECT_EQ(box.Value(), 89);
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 101, 100, 99, 100, 99, 109, 99, 89, 90, 89}));
}

TEST_F(UpDown, StepsStopAtTheEnds) {
    box.Value(5995);
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.Value(), 6000);
    ClickButton(true);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.Value(), 6000);
    box.Value(5);
    QTest::keyClick(&box, Qt::Key_Down);
    box.Spin(-1);
    EXPECT_EQ(box.Value(), 5);
    box.Spin(0);
    EXPECT_EQ(box.Value(), 5);
}

TEST_F(UpDown, TypingDropsLettersAndListenersSeeOnlyNumbersInRange) {
    QTest::keyClicks(&box, QStringLiteral("x12y"));
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("12"));
    EXPECT_EQ(box.Value(), 12);
    // "1" on the way to 12 was below the range: nobody heard of it.
    EXPECT_EQ(seen, std::vector<int32_t>{12});
    QTest::keyClicks(&box, QStringLiteral("345"));
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("6000"));  // 12345 is above the range
    EXPECT_EQ(box.Value(), 6000);
    QTest::keyClick(&box, Qt::Key_Up);  // typed, then stepped
    EXPECT_EQ(box.Value(), 6000);
    for (const int32_t v : seen) EXPECT_TRUE(v >= 5 && v <= 6000) << v;
}

TEST_F(UpDown, TextBelowTheRangeIsPutRightWhenTheEditingEnds) {
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.TextBox()->text(), QString());
    QTest::keyClicks(&box, QStringLiteral("3"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("5"));
    EXPECT_EQ(box.Value(), 5);
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Backspace);
    box.clearFocus();  // leaving an empty box
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("5"));
}

TEST_F(UpDown, AListOfValuesStepsThroughItsValues) {
    box.Min(100);
    box.Max(1000);
    box.setSuffix(QStringLiteral("%"));
    box.Steps({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000});
    box.Value(100);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("100%"));
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.Value(), 200);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("200%"));
    ClickButton(true);
    EXPECT_EQ(box.Value(), 300);
    ClickButton(false);
    EXPECT_EQ(box.Value(), 200);
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.Value(), 1000);
    // A typed number between two values goes to the nearer one (the lower
    // of two as near) when the editing ends.
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("260"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.Value(), 300);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("300%"));
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("250"));
    QTest::keyClick(&box, Qt::Key_Up);  // the typed number first, then one step
    EXPECT_EQ(box.Value(), 300);
    box.Value(777);
    EXPECT_EQ(box.Value(), 800);
}

TEST(UpDownBoxLayout, ReservesRoomForItsDigits) {
    ucUpDownBox narrow, wide, reserved;
    narrow.setRange(1, 1);
    wide.setRange(1, 99999);
    reserved.setRange(1, 1);
    reserved.MinimumDigits(5);
    EXPECT_LT(narrow.sizeHint().width(), wide.sizeHint().width());
    EXPECT_GE(reserved.sizeHint().width(), wide.sizeHint().width());
    EXPECT_GE(reserved.minimumSizeHint().width(), wide.minimumSizeHint().width());
    EXPECT_EQ(ucUpDownBox().Value(), 0);
    EXPECT_EQ(ucUpDownBox().Max(), 100);
}

}  // namespace
}  // namespace zopra::test
