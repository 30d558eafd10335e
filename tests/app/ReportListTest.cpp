// The report list: rows of a scan, sorting by the padded columns, and the
// tick commands of its context menu.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "cReportList.h"

namespace zopra::test {
namespace {

// Fills a cReportList with name and size pairs, writes results into its cells as a run would, and
// reads the rows back after sorting or ticking. Column and Ticks copy one column or the tick marks
// from the top row down, so a single comparison checks both order and content. The three-argument
// Text and the two-argument Ticked and RowIcon write; the shorter forms read. Row numbers mean the
// current display order, so a number used before a sort can name another file after it.
std::vector<QString> Column(const cReportList& list, int column) {
    std::vector<QString> texts;
    for (int i = 0; i < list.Rows(); ++i) texts.push_back(list.Text(i, column));
    return texts;
}

std::vector<bool> Ticks(const cReportList& list) {
    std::vector<bool> ticks;
    for (int i = 0; i < list.Rows(); ++i) ticks.push_back(list.Ticked(i));
    return ticks;
}

TEST(ReportList, ScanRowsAreTickedPaddedAndCarryTheFileIcon) {
    cReportList list;
    list.Fill({{"a.gif", 123}, {"big.gif", 5000000000ULL}});
    ASSERT_EQ(list.Rows(), 2);
    // Sizes are padded on the left to ten characters: seven spaces and 123 here, while the ten
    // digits of the other row need none.
    EXPECT_EQ(list.Text(0, cReportList::ColOriginal), QStringLiteral("       123"));
    // Files over 4 GB keep their true size.
    EXPECT_EQ(list.Text(1, cReportList::ColOriginal), QStringLiteral("5000000000"));
    EXPECT_EQ(list.Text(0, cReportList::ColOptimized), QStringLiteral("-"));
    EXPECT_EQ(list.Text(0, cReportList::ColSaved), QStringLiteral("-"));
    EXPECT_EQ(Ticks(list), (std::vector<bool>{true, true}));
    EXPECT_EQ(list.RowIcon(0), cReportList::IconFileType);
    // The alignment can hold vertical flags as well, so only the right-align bit is compared.
    EXPECT_EQ(list.topLevelItem(0)->textAlignment(cReportList::ColOriginal) & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(list.headerItem()->text(3), QStringLiteral("Saved"));
    EXPECT_EQ(list.columnWidth(3), 60);
    // The columns fill the list however wide it is; the names fit in it.
    for (const int width : {400, 900}) {
        list.resize(width, 200);
        list.show();
        // Lets the pending show and resize events run, so that the column widths are final before
        // they are measured.
        QApplication::processEvents();
        // The two size columns and Saved keep 75, 75 and 60 pixels; the name and status columns
        // share what is left of the viewport.
        EXPECT_EQ(list.columnWidth(0) + 75 + 75 + 60 + list.columnWidth(cReportList::ColStatus), list.viewport()->width())
            << width;
        EXPECT_GE(list.columnWidth(0), list.fontMetrics().horizontalAdvance(QStringLiteral("big.gif"))) << width;
    }
}

TEST(ReportList, SortsThePaddedColumnsByValueAndKeepsTheOrderAcrossScans) {
    cReportList list;
    list.Fill({{"c.gif", 999999999}, {"a.gif", 1000000000}, {"b.gif", 5}, {"d.gif", 70}});
    // Results of a run: two rows with percentages, one skipped, one untouched.
    list.Text(0, cReportList::ColSaved, QStringLiteral("  25.00%"));
    // Rows still stand in the order filled: c.gif gets 25%, a.gif 5.5%, b.gif is skipped and d.gif
    // keeps its dashes.
    list.Text(1, cReportList::ColSaved, QStringLiteral("   5.50%"));
    list.Text(2, cReportList::ColOptimized, QStringLiteral("   Skipped"));
    list.ColumnClick(cReportList::ColOriginal);
    // 999999999 comes before 1000000000, though as unpadded text the 9 would sort after the 1.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"b.gif", "d.gif", "c.gif", "a.gif"}));
    list.ColumnClick(cReportList::ColOriginal);
    EXPECT_FALSE(list.SortAscending());
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"a.gif", "c.gif", "d.gif", "b.gif"}));
    // Rows still reading "-" (and skipped ones) come after every value, in
    // either order.
    list.ColumnClick(cReportList::ColSaved);
    // A click on another column starts ascending again, although the previous column was left
    // descending.
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(Column(list, 0).at(0), QStringLiteral("a.gif"));
    EXPECT_EQ(Column(list, 0).at(1), QStringLiteral("c.gif"));
    // Two rows have no percentage, b.gif and d.gif; the test fixes that they come last, not their
    // order between themselves.
    EXPECT_EQ(Column(list, cReportList::ColSaved).at(3), QStringLiteral("-"));
    list.ColumnClick(cReportList::ColSaved);
    EXPECT_EQ(Column(list, 0).at(0), QStringLiteral("c.gif"));
    EXPECT_EQ(Column(list, 0).at(1), QStringLiteral("a.gif"));
    list.ColumnClick(cReportList::ColOptimized);
    list.ColumnClick(cReportList::ColOptimized);
    EXPECT_FALSE(list.SortAscending());
    // Only b.gif reads Skipped here; the second click puts the three dashes ahead of it.
    EXPECT_EQ(Column(list, cReportList::ColOptimized).front().trimmed(), QStringLiteral("-"));
    EXPECT_EQ(Column(list, cReportList::ColOptimized).back().trimmed(), QStringLiteral("Skipped"));
    list.ColumnClick(cReportList::ColFile);
    list.Fill({{"z.gif", 1}, {"m.gif", 2}, {"a.gif", 3}});
    // Fill gets the names as z, m, a and shows them sorted, because the sort chosen by the click
    // before it still applies.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"a.gif", "m.gif", "z.gif"}));
}

// A click on the header itself sorts (with the indicator), a second one
// reverses; names in natural order without regard to case, sizes and
// percentages by value whatever their width.
TEST(ReportList, HeaderClicksSortByValueAndNaturalName) {
    cReportList list;
    list.resize(500, 300);
    list.show();
    // The third size has twelve digits, more than the padding of ten, so the order cannot rest on
    // texts of equal width.
    list.Fill({{"b1.gif", 3}, {"a10.gif", 20}, {"A2.gif", 100000000000ULL}, {"a1.gif", 7}});
    list.Text(0, cReportList::ColSaved, QStringLiteral("100.00%"));
    list.Text(1, cReportList::ColSaved, QStringLiteral("   5.50%"));
    list.Text(2, cReportList::ColSaved, QStringLiteral("  25.00%"));
    QHeaderView* header = list.header();
    auto click = [&](int column) {
        // The middle of the section in viewport coordinates, away from the edges where a drag
        // would resize the column. The list has to be shown first for the sections to have their
        // laid-out positions.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    click(cReportList::ColFile);
    // Digits compare as a number, so 2 precedes 10, and the capital A sorts among the small ones.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"a1.gif", "A2.gif", "a10.gif", "b1.gif"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), cReportList::ColFile);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(cReportList::ColFile);
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"b1.gif", "a10.gif", "A2.gif", "a1.gif"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(cReportList::ColOriginal);
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"b1.gif", "a1.gif", "a10.gif", "A2.gif"}));
    click(cReportList::ColSaved);
    // The order is 5.5, 25 and 100 percent, then a1.gif, which has no result.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"a10.gif", "A2.gif", "b1.gif", "a1.gif"}));
    // Rows without a value come last in either order.
    click(cReportList::ColSaved);
    // The three percentages reverse, but a1.gif stays at the bottom.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"b1.gif", "A2.gif", "a10.gif", "a1.gif"}));
    EXPECT_EQ(list.SortKey(), cReportList::ColSaved);
    EXPECT_FALSE(list.SortAscending());
}

TEST(ReportList, HeaderClickOnAnEmptyListDoesNothing) {
    cReportList list;
    list.ColumnClick(1);
    // The click leaves no sort state behind when there are no rows.
    EXPECT_FALSE(list.Sorted());
}

// Each step starts from the ticks the step before it left, so the order of the calls matters.
TEST(ReportList, TickCommands) {
    cReportList list;
    list.Fill({{"1.gif", 1}, {"2.gif", 2}, {"3.gif", 3}, {"4.gif", 4}});
    // One row of each kind: row 0 untouched, row 1 with a result, row 2 skipped, row 3 failed.
    list.Text(1, cReportList::ColSaved, QStringLiteral("  10.00%"));
    list.Text(2, cReportList::ColOptimized, QStringLiteral("   Skipped"));
    list.RowIcon(3, cReportList::IconError);
    EXPECT_EQ(list.RowIcon(3), cReportList::IconError);

    using V = std::vector<bool>;
    list.UnselectAll();
    EXPECT_EQ(Ticks(list), (V{false, false, false, false}));
    list.Ticked(0, true);
    list.InvertSelection();
    EXPECT_EQ(Ticks(list), (V{false, true, true, true}));
    list.SelectOptimized();
    // Replaces the ticks instead of adding to them: rows 2 and 3 were ticked and lose it, since
    // only row 1 has a percentage.
    EXPECT_EQ(Ticks(list), (V{false, true, false, false}));
    list.SelectAll();
    EXPECT_EQ(Ticks(list), (V{true, true, true, true}));

    // From the selected row down, in display order; nothing without one.
    list.clearSelection();
    // The argument is the tick state to set; with no row selected, all four ticks stay.
    list.SelectFromCurrent(false);
    EXPECT_EQ(Ticks(list), (V{true, true, true, true}));
    list.setCurrentItem(list.topLevelItem(2));
    list.SelectFromCurrent(false);
    // Rows 2 and 3 are unticked; those above the selected row keep their ticks.
    EXPECT_EQ(Ticks(list), (V{true, true, false, false}));
    list.setCurrentItem(list.topLevelItem(1));
    list.UnselectAll();
    list.SelectFromCurrent(true);
    // UnselectAll clears ticks, not the row selection, so ticking still starts at row 1.
    EXPECT_EQ(Ticks(list), (V{false, true, true, true}));

    // A new scan ticks every row and clears results and failure marks.
    list.Fill({{"1.gif", 1}, {"2.gif", 2}});
    EXPECT_EQ(Ticks(list), (V{true, true}));
    // Row 1 held 10.00% before this Fill.
    EXPECT_EQ(list.Text(1, cReportList::ColSaved), QStringLiteral("-"));
    EXPECT_EQ(list.RowIcon(1), cReportList::IconFileType);
}

}  // namespace
}  // namespace zopra::test
