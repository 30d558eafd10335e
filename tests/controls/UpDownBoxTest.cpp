// The number box: what it makes of typed text, the spin buttons and keys,
// and that listeners only see numbers within its range.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "QtTestApp.h"
#include "ucUpDownBox.h"

namespace zopra::test {
namespace {

TEST(UpDownBox, CheckTextTable) {
    struct Case {
        const char* text;
        const char* replacement;  // nullptr: accepted
        bool selectAll;
    } cases[] = {
        {"5", nullptr, false},   {"6000", nullptr, false}, {"123", nullptr, false}, {"6001", "6000", false},
        {"99999999999", "6000", false}, {"4", "5", true}, {"-3", "5", true}, {"", "5", true},
        {"-", "5", true},        {"12a", "5", true},       {" 7", "5", true},
    };
    // While typing, a number on its way to the range is held without notice.
    for (const char* partial : {"", "-", "1", "-3"}) {
        const auto r = ucUpDownBox::CheckText(QString::fromLatin1(partial), 5, 6000, true);
        EXPECT_FALSE(r.Replacement.has_value()) << partial;
        EXPECT_FALSE(r.Notify) << partial;
    }
    EXPECT_EQ(ucUpDownBox::CheckText(QStringLiteral("12a"), 5, 6000, true).Replacement, QStringLiteral("5"));
    EXPECT_EQ(ucUpDownBox::CheckText(QStringLiteral("7000"), 5, 6000, true).Replacement, QStringLiteral("6000"));
    for (const Case& c : cases) {
        const auto r = ucUpDownBox::CheckText(QString::fromLatin1(c.text), 5, 6000);
        if (!c.replacement) {
            EXPECT_FALSE(r.Replacement.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(r.Replacement.has_value()) << c.text;
        EXPECT_EQ(r.Replacement->toStdString(), c.replacement) << c.text;
        EXPECT_EQ(r.SelectAll, c.selectAll) << c.text;
    }
}

class UpDown : public ::testing::Test {
protected:
    void SetUp() override {
        box.Min(5);
        box.Max(6000);
        box.Value(5);
        box.resize(80, 20);
        box.show();
        connect();
    }
    void connect() {
        QObject::connect(&box, &ucUpDownBox::Change, [this] { seen.push_back(box.TextBox()->text()); });
    }
    ucUpDownBox box;
    std::vector<QString> seen;
};

TEST_F(UpDown, TypedTextStaysInRangeAndListenersSeeOnlyNumbersInRange) {
    box.TextBox()->setText(QStringLiteral("7000"));
    EXPECT_EQ(box.Value(), 6000);
    EXPECT_EQ(box.TextBox()->cursorPosition(), 4);
    box.TextBox()->setText(QString());
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("5"));
    EXPECT_EQ(box.TextBox()->selectedText(), QStringLiteral("5"));
    for (const QString& s : seen) {
        bool ok = false;
        const int v = s.toInt(&ok);
        EXPECT_TRUE(ok && v >= 5 && v <= 6000) << s.toStdString();
    }
    EXPECT_FALSE(seen.empty());
}

TEST_F(UpDown, KeysDropLettersAndStepWithTheArrows) {
    box.TextBox()->setFocus();
    box.TextBox()->selectAll();
    QTest::keyClicks(box.TextBox(), QStringLiteral("x12y"));
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("12"));
    // "1" on the way to 12 was below the range: nobody heard of it.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), QStringLiteral("12"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), QStringLiteral("1")), 0);
    QTest::keyClick(box.TextBox(), Qt::Key_Up);
    EXPECT_EQ(box.Value(), 13);
    QTest::keyClick(box.TextBox(), Qt::Key_Down);
    QTest::keyClick(box.TextBox(), Qt::Key_Down);
    EXPECT_EQ(box.Value(), 11);
    EXPECT_EQ(box.TextBox()->selectedText(), QStringLiteral("11"));
}

TEST_F(UpDown, TextBelowTheRangeIsPutRightWhenTheEditingEnds) {
    box.TextBox()->setFocus();
    box.TextBox()->selectAll();
    QTest::keyClick(box.TextBox(), Qt::Key_Backspace);
    EXPECT_EQ(box.TextBox()->text(), QString());
    QTest::keyClicks(box.TextBox(), QStringLiteral("3"));
    QTest::keyClick(box.TextBox(), Qt::Key_Return);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("5"));
    EXPECT_EQ(seen.back(), QStringLiteral("5"));
}

TEST_F(UpDown, SpinStopsAtTheEnds) {
    box.Value(6000);
    box.Spin(1);
    EXPECT_EQ(box.Value(), 6000);
    box.Value(5);
    box.Spin(-1);
    EXPECT_EQ(box.Value(), 5);
    box.Spin(0);
    EXPECT_EQ(box.Value(), 5);
}

TEST_F(UpDown, ValueIsLimitedToTheRange) {
    box.Value(3);
    EXPECT_EQ(box.TextBox()->text(), QStringLiteral("5"));
    box.Value(100000);
    EXPECT_EQ(box.Value(), 6000);
}

TEST(UpDownBoxLayout, IsAsHighAsItsTextAndAtLeastTwoButtonsWide) {
    ucUpDownBox box;
    box.show();
    box.resize(4, 100);
    EXPECT_GE(box.width(), 8);
    EXPECT_EQ(box.height(), box.fontMetrics().height() + 4);
    EXPECT_EQ(box.Value(), 0);
}

}  // namespace
}  // namespace zopra::test
