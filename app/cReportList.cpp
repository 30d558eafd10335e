#include "cReportList.h"

#include <QHash>
#include <QHeaderView>
#include <QSet>
#include <optional>

#include "ReportText.h"

namespace zopra {

namespace {

constexpr int kIconRole = Qt::UserRole + 1;

// A row that sorts by the values its cells show.
class cReportItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& Other) const override {
        const QTreeWidget* list = treeWidget();
        return cReportList::Before(*this, Other, list ? list->sortColumn() : 0);
    }
};

// The value of a size or percentage cell; nothing for "-", "Skipped" and
// the like.
std::optional<double> CellValue(const QString& Text) {
    QString t = Text.trimmed();
    if (t.endsWith(QLatin1Char('%'))) t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Names in natural order, without regard to letter case: runs of digits
// compare by their values ("2" before "10"), the rest letter by letter.
int CompareNames(const QString& A, const QString& B) {
    qsizetype i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (A[i].isDigit() && B[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < A.size() && A[ei].isDigit()) ++ei;
            while (ej < B.size() && B[ej].isDigit()) ++ej;
            // Leading zeros aside, the longer run is the larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && A[si] == QLatin1Char('0')) ++si;
            while (sj + 1 < ej && B[sj] == QLatin1Char('0')) ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            const int digits = QStringView(A).mid(si, ei - si).compare(QStringView(B).mid(sj, ej - sj));
            if (digits != 0) return digits;
            i = ei;
            j = ej;
            continue;
        }
        const int letter = QStringView(A).mid(i, 1).compare(QStringView(B).mid(j, 1), Qt::CaseInsensitive);
        if (letter != 0) return letter;
        ++i;
        ++j;
    }
    if (A.size() - i != B.size() - j) return A.size() - i < B.size() - j ? -1 : 1;
    // Names equal but for case or leading zeros keep one order all the same.
    return QString::compare(A, B);
}

}  // namespace

bool cReportList::Before(const QTreeWidgetItem& A, const QTreeWidgetItem& B, int Column) {
    if (Column != ColFile) {
        const auto a = CellValue(A.text(Column)), b = CellValue(B.text(Column));
        // Values first, in their order; rows without one after them, by
        // their texts ("Cancelled", "Skipped", "-").
        if (a && b && *a != *b) return *a < *b;
        if (a.has_value() != b.has_value()) return a.has_value();
        if (!a) {
            const int order = QString::compare(A.text(Column).trimmed(), B.text(Column).trimmed());
            if (order != 0) return order > 0;
        }
    }
    return CompareNames(A.text(ColFile), B.text(ColFile)) < 0;
}

cReportList::cReportList(QWidget* Parent) : QTreeWidget(Parent) {
    setColumnCount(4);
    setHeaderLabels({QStringLiteral("File"), QStringLiteral("Original"), QStringLiteral("Optimized"),
                     QStringLiteral("Saved")});
    const int widths[] = {125, 75, 75, 60};
    for (int c = 0; c < 4; ++c) setColumnWidth(c, widths[c]);
    for (int c = 1; c < 4; ++c) headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    // Sorted on request only (a header click, a scan), never while results
    // come in; the view's own sorting would also make the header
    // unclickable when off.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // The name column takes the width the number columns leave.
    header()->setSectionResizeMode(ColFile, QHeaderView::Stretch);
    header()->setMinimumSectionSize(40);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        if (!sortLocked_) ColumnClick(Column);
    });
}

void cReportList::Icons(const QIcon& Error, const QIcon& FileType) {
    error_ = Error;
    fileType_ = FileType;
}

void cReportList::Fill(const std::vector<cFoundFile>& Files) {
    // Hidden while it fills, so that it is painted once.
    const bool wasVisible = isVisible();
    setUpdatesEnabled(false);
    if (wasVisible) hide();
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(Files.size()));
    for (const cFoundFile& f : Files) items.push_back(NewRow(f));
    addTopLevelItems(items);
    Resort();
    if (wasVisible) show();
    setUpdatesEnabled(true);
}

QTreeWidgetItem* cReportList::NewRow(const cFoundFile& File) const {
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString none = QString::fromStdString(NoResultText());
    auto* item = new cReportItem(
        QStringList{QString::fromStdString(File.Name), QString::fromStdString(SizeText(File.Size)), none, none});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(ColFile, Qt::Checked);
    item->setTextAlignment(ColOriginal, right);
    item->setTextAlignment(ColOptimized, right);
    item->setTextAlignment(ColSaved, right);
    item->setIcon(ColFile, fileType_);
    item->setData(ColFile, kIconRole, int(IconFileType));
    return item;
}

void cReportList::Merge(const std::vector<cFoundFile>& Files) {
    // Each name's place in the scan's order.
    QHash<QString, qsizetype> found;
    for (size_t i = 0; i < Files.size(); ++i) found.insert(QString::fromStdString(Files[i].Name), qsizetype(i));
    QSet<QString> listed;
    for (int i = Rows() - 1; i >= 0; --i) {
        const QString name = Text(i, ColFile);
        if (found.contains(name)) listed.insert(name);
        else delete takeTopLevelItem(i);
    }
    QList<QTreeWidgetItem*> added;
    for (const cFoundFile& f : Files)
        if (!listed.contains(QString::fromStdString(f.Name))) added.push_back(NewRow(f));
    if (added.isEmpty()) return;
    // New rows go where the scan's order puts them, or where the sort does.
    if (!sorted_) {
        for (QTreeWidgetItem* item : added) {
            const qsizetype place = found.value(item->text(ColFile));
            int at = 0;
            while (at < Rows() && found.value(Text(at, ColFile)) < place) ++at;
            insertTopLevelItem(at, item);
        }
    } else {
        addTopLevelItems(added);
        Resort();
    }
}

void cReportList::Resort() {
    if (sorted_) sortItems(sortKey_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void cReportList::ColumnClick(int Column) {
    if (Rows() == 0 || Column < 0 || Column >= columnCount()) return;
    Sort(Column, sorted_ && Column == sortKey_ ? !ascending_ : true);
    if (QTreeWidgetItem* cur = currentItem()) scrollToItem(cur);
}

void cReportList::Sort(int Column, bool Ascending) {
    if (Column < 0 || Column >= columnCount()) {
        sorted_ = false;
        header()->setSortIndicatorShown(false);
        return;
    }
    sortKey_ = Column;
    ascending_ = Ascending;
    sorted_ = true;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(sortKey_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    Resort();
}

void cReportList::SelectAll() {
    for (int i = 0; i < Rows(); ++i) Ticked(i, true);
}

void cReportList::UnselectAll() {
    for (int i = 0; i < Rows(); ++i) Ticked(i, false);
}

void cReportList::InvertSelection() {
    for (int i = 0; i < Rows(); ++i) Ticked(i, !Ticked(i));
}

void cReportList::SelectOptimized() {
    for (int i = 0; i < Rows(); ++i) Ticked(i, Text(i, ColSaved) != QStringLiteral("-"));
}

void cReportList::SelectFromCurrent(bool Tick) {
    const int from = CurrentRow();
    if (from < 0) return;
    for (int i = from; i < Rows(); ++i) Ticked(i, Tick);
}

QString cReportList::Text(int Row, int Column) const {
    const QTreeWidgetItem* item = topLevelItem(Row);
    return item ? item->text(Column) : QString();
}

void cReportList::Text(int Row, int Column, const QString& New_Text) {
    if (QTreeWidgetItem* item = topLevelItem(Row)) item->setText(Column, New_Text);
}

bool cReportList::Ticked(int Row) const {
    const QTreeWidgetItem* item = topLevelItem(Row);
    return item && item->checkState(ColFile) == Qt::Checked;
}

void cReportList::Ticked(int Row, bool New_Ticked) {
    if (QTreeWidgetItem* item = topLevelItem(Row)) item->setCheckState(ColFile, New_Ticked ? Qt::Checked : Qt::Unchecked);
}

int cReportList::RowIcon(int Row) const {
    const QTreeWidgetItem* item = topLevelItem(Row);
    return item ? item->data(ColFile, kIconRole).toInt() : 0;
}

void cReportList::RowIcon(int Row, int New_Icon) {
    QTreeWidgetItem* item = topLevelItem(Row);
    if (!item) return;
    item->setData(ColFile, kIconRole, New_Icon);
    item->setIcon(ColFile, New_Icon == IconError ? error_ : fileType_);
}

int cReportList::CurrentRow() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    if (sel.isEmpty()) return -1;
    return indexOfTopLevelItem(sel.front());
}

}  // namespace zopra
