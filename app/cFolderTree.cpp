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
    const auto later = [this] {
        if (pendingScroll_) scrollTimer_.start();
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, later);
    connect(model_, &QAbstractItemModel::layoutChanged, this, later);
    connect(model_, &QAbstractItemModel::rowsInserted, this, later);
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
    return true;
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
    pendingScroll_ = false;
    QTreeView::mousePressEvent(Event);
}

void cFolderTree::keyPressEvent(QKeyEvent* Event) {
    pendingScroll_ = false;
    QTreeView::keyPressEvent(Event);
}

void cFolderTree::wheelEvent(QWheelEvent* Event) {
    pendingScroll_ = false;
    QTreeView::wheelEvent(Event);
}

void cFolderTree::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Home folder"), this, &cFolderTree::SelectHome);
    menu.exec(Event->globalPos());
}

}  // namespace zopra
