// The report list: one row per GIF file of the current folder with its
// check box (ticked: the next batch run processes it), the columns "File",
// "Original", "Optimized" and "Saved" as fixed-width texts, and a small icon
// (the file type, or the failure mark). A click on a column's header sorts
// by it: sizes and percentages by their values (rows without one after
// them), names in natural order ("2.gif" before "10.gif") without regard
// to letter case.
#pragma once

#include <cstdint>
#include <vector>

#include <QIcon>
#include <QTreeWidget>

#include "cFolderScan.h"

namespace zopra {

class cReportList : public QTreeWidget {
    Q_OBJECT
public:
    enum eColumn { ColFile = 0, ColOriginal = 1, ColOptimized = 2, ColSaved = 3 };
    // Small icons of the rows.
    enum eIcon { IconError = 1, IconFileType = 2 };

    explicit cReportList(QWidget* Parent = nullptr);

    // The icons rows show: the failure mark and the file type's icon.
    void Icons(const QIcon& Error, const QIcon& FileType);

    // Replaces every row with one per file: ticked, its size, "-", "-" and
    // the file-type icon. The list keeps its sort order.
    void Fill(const std::vector<cFoundFile>& Files);

    // Brings the rows in line with a new scan of the same folder: the rows
    // of files gone are removed, new files get rows as Fill makes them;
    // the other rows keep their ticks, results and marks.
    void Merge(const std::vector<cFoundFile>& Files);

    // A click on a column's header: the same column again flips the order,
    // another one sorts ascending by it. The header shows the order.
    void ColumnClick(int Column);
    // Sorts by Column in the order given (as a stored choice is restored);
    // a column out of range turns sorting off.
    void Sort(int Column, bool Ascending);
    // Whether row A comes before row B when sorted ascending by Column.
    static bool Before(const QTreeWidgetItem& A, const QTreeWidgetItem& B, int Column);
    // While locked (during a run), header clicks do nothing.
    bool SortLocked() const noexcept { return sortLocked_; }
    void SortLocked(bool New_SortLocked) noexcept { sortLocked_ = New_SortLocked; }
    bool Sorted() const noexcept { return sorted_; }
    int SortKey() const noexcept { return sortKey_; }
    bool SortAscending() const noexcept { return ascending_; }

    // The context menu's commands ("select" ticks the check box).
    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    // Ticks the rows whose "Saved" column holds a result, unticks the others.
    void SelectOptimized();
    // Ticks (or unticks) the selected row and every row after it; nothing
    // without a selected row.
    void SelectFromCurrent(bool Tick);

    // Row access for the batch run and the preview (rows in display order).
    int Rows() const { return topLevelItemCount(); }
    QString Text(int Row, int Column) const;
    void Text(int Row, int Column, const QString& New_Text);
    bool Ticked(int Row) const;
    void Ticked(int Row, bool New_Ticked);
    int RowIcon(int Row) const;
    void RowIcon(int Row, int New_Icon);
    // The selected row, -1 for none.
    int CurrentRow() const;

private:
    void Resort();
    QTreeWidgetItem* NewRow(const cFoundFile& File) const;

    QIcon error_, fileType_;
    bool sorted_ = false;
    int sortKey_ = 0;
    bool ascending_ = true;
    bool sortLocked_ = false;
};

}  // namespace zopra
