// The report list: one row per GIF file of the current folder with its
// check box (ticked: the next batch run processes it), the columns "File",
// "Original", "Optimized" and "Saved" as fixed-width texts, a "Status"
// column (why a file failed, "lossy" for a result whose colours changed),
// and a small icon (the file type, or the failure mark). A click on a
// column's header sorts by it: sizes and percentages by their values (rows
// without one after them in either order), names in natural order ("2.gif"
// before "10.gif") without regard to letter case. Ctrl+C copies the
// selected row's texts; Shift+F10 and the Menu key ask for the context menu
// at the selected row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <QIcon>
#include <QTreeWidget>

#include "cFolderScan.h"

namespace zopra {

class cReportList : public QTreeWidget {
    Q_OBJECT
public:
    enum eColumn { ColFile = 0, ColOriginal = 1, ColOptimized = 2, ColSaved = 3, ColStatus = 4 };
    // Small icons of the rows.
    enum eIcon { IconError = 1, IconFileType = 2 };

    explicit cReportList(QWidget* Parent = nullptr);

    // The icons rows show: the failure mark and the file type's icon.
    void Icons(const QIcon& Error, const QIcon& FileType);

    // Replaces every row with one per file: ticked, its size, "-", "-" and
    // the file-type icon. The list keeps its sort order. Times, when given,
    // holds each file's modification time (as FileTime gives it).
    void Fill(const std::vector<cFoundFile>& Files, const std::vector<int64_t>& Times = {});

    // Brings the rows in line with a new scan of the same folder: the rows
    // of files gone are removed, new files get rows as Fill makes them;
    // the other rows keep their ticks, results and marks, unless their file
    // has changed since (another size or modification time than the row
    // knows): its "Original" is then the new size and its results and
    // marks are cleared.
    void Merge(const std::vector<cFoundFile>& Files, const std::vector<int64_t>& Times = {});
    // What the row knows of its file, after the program itself changed it
    // (a run replaced it), so that a later Merge keeps the row's results.
    void Known(int Row, uint64_t Size, int64_t Time);
    // A file's modification time in nanoseconds, 0 when it cannot be read.
    static int64_t FileTime(const std::filesystem::path& File);

    // A click on a column's header: the same column again flips the order,
    // another one sorts ascending by it. The header shows the order.
    void ColumnClick(int Column);
    // Sorts by Column in the order given (as a stored choice is restored);
    // a column out of range turns sorting off.
    void Sort(int Column, bool Ascending);
    // Whether row A comes before row B when sorted ascending by Column.
    static bool Before(const QTreeWidgetItem& A, const QTreeWidgetItem& B, int Column);
    // The order of rows A and B as the list compares them when sorting by
    // Column in the order given: in a descending sort the list puts B
    // before A where this is true, so that rows without a value are put
    // after the others in both orders.
    static bool SortLess(const QTreeWidgetItem& A, const QTreeWidgetItem& B, int Column, bool Ascending);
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
    // The file's name as the folder holds it, byte for byte (a name that is
    // no valid UTF-8 is shown with replacement marks, but opened by this).
    std::string FileName(int Row) const;
    static std::string FileName(const QTreeWidgetItem& Item);
    bool Ticked(int Row) const;
    void Ticked(int Row, bool New_Ticked);
    int RowIcon(int Row) const;
    void RowIcon(int Row, int New_Icon);
    // The selected row, -1 for none.
    int CurrentRow() const;
    // A row's texts as Copy puts them on the clipboard: the columns
    // separated by tabs, without the padding of the numbers.
    QString RowText(int Row) const;
    // Fits the "File" column to the names shown (no narrower than its
    // header, and leaving the number columns in sight).
    void FitNames();

signals:
    // The keyboard asks for the context menu at the selected row (At in
    // the viewport's pixels).
    void MenuKey(const QPoint& At);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Resort();
    QTreeWidgetItem* NewRow(const cFoundFile& File, int64_t Time) const;

    QIcon error_, fileType_;
    bool sorted_ = false;
    int sortKey_ = 0;
    bool ascending_ = true;
    bool sortLocked_ = false;
};

}  // namespace zopra
