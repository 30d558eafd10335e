#include "cReportList.h"

#include <QHeaderView>

#include "ReportText.h"

namespace zopra {

namespace {
constexpr int kIconRole = Qt::UserRole + 1;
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
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    setSortingEnabled(false);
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
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString none = QString::fromStdString(NoResultText());
    for (const cFoundFile& f : Files) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(f.Name),
                                                     QString::fromStdString(SizeText(f.Size)), none, none});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(ColFile, Qt::Checked);
        item->setTextAlignment(ColOriginal, right);
        item->setTextAlignment(ColOptimized, right);
        item->setTextAlignment(ColSaved, right);
        item->setIcon(ColFile, fileType_);
        item->setData(ColFile, kIconRole, int(IconFileType));
        items.push_back(item);
    }
    addTopLevelItems(items);
    Resort();
    if (wasVisible) show();
    setUpdatesEnabled(true);
}

void cReportList::Resort() {
    if (sorted_) sortItems(sortKey_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void cReportList::ColumnClick(int Column) {
    if (Rows() == 0 || Column < 0 || Column >= columnCount()) return;
    if (sorted_ && Column == sortKey_) {
        ascending_ = !ascending_;
    } else {
        sortKey_ = Column;
        ascending_ = true;
    }
    sorted_ = true;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(sortKey_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    Resort();
    if (QTreeWidgetItem* cur = currentItem()) scrollToItem(cur);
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
