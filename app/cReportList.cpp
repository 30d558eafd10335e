#include "cReportList.h"

#include <chrono>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>
#include <QHeaderView>
#include <QSet>
#include <optional>

#include "ReportText.h"

namespace zopra {

namespace {

constexpr int kIconRole = Qt::UserRole + 1;
// What the row knows of its file: its size and modification time.
constexpr int kSizeRole = Qt::UserRole + 2;
constexpr int kTimeRole = Qt::UserRole + 3;
// The name's own bytes.
constexpr int kNameRole = Qt::UserRole + 4;

// A row that sorts by the values its cells show.
class cReportItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& Other) const override {
        const QTreeWidget* list = treeWidget();
        if (!list) return cReportList::Before(*this, Other, 0);
        return cReportList::SortLess(*this, Other, list->sortColumn(),
                                     list->header()->sortIndicatorOrder() == Qt::AscendingOrder);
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
    if (Column == ColStatus) {
        const int order = QString::compare(A.text(Column), B.text(Column), Qt::CaseInsensitive);
        if (order != 0) return order < 0;
    } else if (Column != ColFile) {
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

bool cReportList::SortLess(const QTreeWidgetItem& A, const QTreeWidgetItem& B, int Column, bool Ascending) {
    if (!Ascending && Column != ColFile && Column != ColStatus) {
        // Reversed by the list: a row without a value must compare as the
        // smaller one to end up last.
        const bool a = CellValue(A.text(Column)).has_value(), b = CellValue(B.text(Column)).has_value();
        if (a != b) return b;
    }
    return Before(A, B, Column);
}

cReportList::cReportList(QWidget* Parent) : QTreeWidget(Parent) {
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("File"), QStringLiteral("Original"), QStringLiteral("Optimized"),
                     QStringLiteral("Saved"), QStringLiteral("Status")});
    // The status column stretches from its smallest width.
    const int widths[] = {125, 75, 75, 60, 40};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c]);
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
    // The status column takes the width the others leave; the names are
    // fitted to what the folder holds.
    header()->setStretchLastSection(true);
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

void cReportList::Fill(const std::vector<cFoundFile>& Files, const std::vector<int64_t>& Times) {
    // Hidden while it fills, so that it is painted once.
    const bool wasVisible = isVisible();
    setUpdatesEnabled(false);
    if (wasVisible) hide();
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(Files.size()));
    for (size_t i = 0; i < Files.size(); ++i) items.push_back(NewRow(Files[i], i < Times.size() ? Times[i] : 0));
    addTopLevelItems(items);
    Resort();
    FitNames();
    if (wasVisible) show();
    setUpdatesEnabled(true);
}

int64_t cReportList::FileTime(const std::filesystem::path& File) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(File, ec);
    return ec ? 0 : int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

void cReportList::Known(int Row, uint64_t Size, int64_t Time) {
    if (QTreeWidgetItem* item = topLevelItem(Row)) {
        item->setData(ColFile, kSizeRole, qulonglong(Size));
        item->setData(ColFile, kTimeRole, qlonglong(Time));
    }
}

std::string cReportList::FileName(const QTreeWidgetItem& Item) {
    const QVariant name = Item.data(ColFile, kNameRole);
    if (name.isValid()) return name.toByteArray().toStdString();
    return Item.text(ColFile).toStdString();
}

std::string cReportList::FileName(int Row) const {
    const QTreeWidgetItem* item = topLevelItem(Row);
    return item ? FileName(*item) : std::string();
}

QTreeWidgetItem* cReportList::NewRow(const cFoundFile& File, int64_t Time) const {
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString none = QString::fromStdString(NoResultText());
    auto* item = new cReportItem(QStringList{QString::fromStdString(File.Name),
                                             QString::fromStdString(SizeText(File.Size)), none, none, QString()});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(ColFile, Qt::Checked);
    item->setTextAlignment(ColOriginal, right);
    item->setTextAlignment(ColOptimized, right);
    item->setTextAlignment(ColSaved, right);
    item->setIcon(ColFile, fileType_);
    item->setData(ColFile, kIconRole, int(IconFileType));
    item->setData(ColFile, kSizeRole, qulonglong(File.Size));
    item->setData(ColFile, kTimeRole, qlonglong(Time));
    item->setData(ColFile, kNameRole, QByteArray::fromStdString(File.Name));
    return item;
}

void cReportList::Merge(const std::vector<cFoundFile>& Files, const std::vector<int64_t>& Times) {
    // Each name's place in the scan's order.
    QHash<QByteArray, qsizetype> found;
    for (size_t i = 0; i < Files.size(); ++i) found.insert(QByteArray::fromStdString(Files[i].Name), qsizetype(i));
    QSet<QByteArray> listed;
    const QString none = QString::fromStdString(NoResultText());
    for (int i = Rows() - 1; i >= 0; --i) {
        const QByteArray name = QByteArray::fromStdString(FileName(i));
        const auto at = found.constFind(name);
        if (at == found.constEnd()) {
            delete takeTopLevelItem(i);
            continue;
        }
        listed.insert(name);
        // A file changed since the row was made: what the row says of it
        // no longer holds.
        const cFoundFile& f = Files[size_t(*at)];
        const int64_t time = size_t(*at) < Times.size() ? Times[size_t(*at)] : 0;
        QTreeWidgetItem* item = topLevelItem(i);
        const bool sameSize = item->data(ColFile, kSizeRole).toULongLong() == f.Size;
        const bool sameTime = time == 0 || item->data(ColFile, kTimeRole).toLongLong() == time;
        if (sameSize && sameTime) continue;
        item->setText(ColOriginal, QString::fromStdString(SizeText(f.Size)));
        item->setText(ColOptimized, none);
        item->setText(ColSaved, none);
        item->setText(ColStatus, QString());
        for (int c = 0; c < columnCount(); ++c) item->setToolTip(c, QString());
        if (RowIcon(i) == IconError) RowIcon(i, IconFileType);
        Known(i, f.Size, time);
    }
    QList<QTreeWidgetItem*> added;
    for (size_t i = 0; i < Files.size(); ++i)
        if (!listed.contains(QByteArray::fromStdString(Files[i].Name)))
            added.push_back(NewRow(Files[i], i < Times.size() ? Times[i] : 0));
    if (added.isEmpty()) return;
    // New rows go where the scan's order puts them, or where the sort does.
    if (!sorted_) {
        for (QTreeWidgetItem* item : added) {
            const qsizetype place = found.value(QByteArray::fromStdString(FileName(*item)));
            int at = 0;
            while (at < Rows() && found.value(QByteArray::fromStdString(FileName(at))) < place) ++at;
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

QString cReportList::RowText(int Row) const {
    const QTreeWidgetItem* item = topLevelItem(Row);
    if (!item) return {};
    QStringList cells;
    for (int c = 0; c < columnCount(); ++c) cells << item->text(c).trimmed();
    return cells.join(QLatin1Char('\t'));
}

void cReportList::FitNames() {
    const QFontMetrics fm(font());
    // The check box and the icon before the name, and the cell's margins.
    const int before = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + iconSize().width() + 24;
    int widest = header()->sectionSizeHint(ColFile);
    // A huge folder is measured by its first few thousand names.
    const int rows = std::min(Rows(), 5000);
    for (int i = 0; i < rows; ++i) widest = std::max(widest, fm.horizontalAdvance(Text(i, ColFile)) + before);
    // The numbers stay in sight beside the names, with a little of the
    // status column.
    int numbers = 0;
    for (int c = ColOriginal; c <= ColSaved; ++c) numbers += columnWidth(c);
    const int room = viewport()->width() - numbers - header()->minimumSectionSize();
    const int least = header()->minimumSectionSize();
    setColumnWidth(ColFile, std::clamp(widest, least, std::max(room, least)));
}

void cReportList::resizeEvent(QResizeEvent* Event) {
    QTreeWidget::resizeEvent(Event);
    // Narrowed below its columns: the names give way, so that the numbers
    // stay in sight.
    int all = 0;
    for (int c = 0; c < columnCount(); ++c) all += c == ColStatus ? header()->minimumSectionSize() : columnWidth(c);
    if (all > viewport()->width()) FitNames();
}

void cReportList::keyPressEvent(QKeyEvent* Event) {
    if (Event->matches(QKeySequence::Copy)) {
        const int row = CurrentRow();
        if (row >= 0) QGuiApplication::clipboard()->setText(RowText(row));
        return;
    }
    const bool menu = Event->key() == Qt::Key_Menu ||
                      (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier);
    if (menu) {
        QTreeWidgetItem* item = currentItem();
        if (item) {
            scrollToItem(item);
            const QRect r = visualItemRect(item);
            emit MenuKey(QPoint(r.left() + std::min(r.width(), 40), r.bottom()));
        } else {
            emit MenuKey(QPoint(0, 0));
        }
        return;
    }
    QTreeWidget::keyPressEvent(Event);
}

int cReportList::CurrentRow() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    if (sel.isEmpty()) return -1;
    return indexOfTopLevelItem(sel.front());
}

}  // namespace zopra
