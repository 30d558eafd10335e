#include "cFolderTree.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

namespace zopra {

cFolderTree::cFolderTree(QWidget* Parent) : QTreeView(Parent), model_(new QFileSystemModel(this)) {
    model_->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    model_->setRootPath(QStringLiteral("/"));
    setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
    header()->hide();
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAnimated(false);
    setUniformRowHeights(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    // The folders above a selected one are read and sorted in the
    // background; it is shown again each time they settle, until the user
    // takes over.
    scrollTimer_.setSingleShot(true);
    scrollTimer_.setInterval(30);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] {
        if (!pendingScroll_) return;
        const QModelIndex cur = currentIndex();
        if (!cur.isValid()) return;
        scrollTo(cur, QAbstractItemView::PositionAtCenter);
        horizontalScrollBar()->setValue(0);
    });
    // Folders that appear or go above the rows shown would shift the tree
    // under the pointer: the row at the top of the view is noted whenever
    // the view is scrolled, and brought back to its place after the
    // folders changed.
    const auto later = [this] {
        if (pendingScroll_) {
            scrollTimer_.start();
            return;
        }
        changed_ = true;
        anchorTimer_.start();
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, later);
    connect(model_, &QAbstractItemModel::layoutChanged, this, later);
    connect(model_, &QAbstractItemModel::rowsInserted, this, later);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, later);
    anchorTimer_.setSingleShot(true);
    anchorTimer_.setInterval(0);
    connect(&anchorTimer_, &QTimer::timeout, this, &cFolderTree::RestoreAnchor);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!changed_) NoteAnchor();
    });
    // The first placement ends when the user scrolls, or after a while.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { EndPlacing(); });
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(3000);
    connect(&settleTimer_, &QTimer::timeout, this, &cFolderTree::EndPlacing);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current, const QModelIndex&) { OnCurrentChanged(Current); });
}

bool cFolderTree::SelectFolder(const QString& Folder) {
    if (Folder.isEmpty()) return false;
    const QFileInfo info(Folder);
    if (!info.isDir()) return false;
    const QModelIndex index = model_->index(QDir::cleanPath(info.absoluteFilePath()));
    if (!index.isValid()) return false;
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    horizontalScrollBar()->setValue(0);
    pendingScroll_ = true;
    scrollTimer_.start();
    settleTimer_.start();
    return true;
}

void cFolderTree::EndPlacing() {
    if (!pendingScroll_) return;
    pendingScroll_ = false;
    NoteAnchor();
}

void cFolderTree::NoteAnchor() {
    anchor_ = QPersistentModelIndex();
    if (pendingScroll_) return;
    const QModelIndex top = indexAt(QPoint(1, 1));
    if (!top.isValid()) return;
    anchor_ = top;
    anchorTop_ = visualRect(top).top();
}

void cFolderTree::RestoreAnchor() {
    if (!pendingScroll_ && anchor_.isValid()) {
        executeDelayedItemsLayout();
        const int moved = visualRect(anchor_).top() - anchorTop_;
        if (moved != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
    }
    changed_ = false;
    NoteAnchor();
}

void cFolderTree::SelectHome() { SelectFolder(QDir::homePath()); }

void cFolderTree::OnCurrentChanged(const QModelIndex& Current) {
    current_ = Current.isValid() ? model_->filePath(Current) : QString();
    emit PathChange();
}

void cFolderTree::focusInEvent(QFocusEvent* Event) {
    // A view without a current item makes its first item current when it
    // gets the focus; here that would list "/" without the user asking.
    if (!currentIndex().isValid()) {
        QAbstractScrollArea::focusInEvent(Event);
        viewport()->update();
        return;
    }
    QTreeView::focusInEvent(Event);
}

void cFolderTree::mousePressEvent(QMouseEvent* Event) {
    EndPlacing();
    QTreeView::mousePressEvent(Event);
}

void cFolderTree::keyPressEvent(QKeyEvent* Event) {
    EndPlacing();
    QTreeView::keyPressEvent(Event);
}

void cFolderTree::wheelEvent(QWheelEvent* Event) {
    EndPlacing();
    QTreeView::wheelEvent(Event);
}

void cFolderTree::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Home folder"), this, &cFolderTree::SelectHome);
    menu.exec(Event->globalPos());
}

}  // namespace zopra
