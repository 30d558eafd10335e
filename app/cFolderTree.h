// The folder tree: the file system's folders from "/" down (hidden folders
// left out), one selected at a time. Every change of selection updates
// CurrentFolder and reports PathChange, on the window's thread. Folders
// that appear or go while it is shown leave the selection and the rows in
// view where they were.
#pragma once

#include <QPersistentModelIndex>
#include <QString>
#include <QTimer>
#include <QTreeView>

class QFileSystemModel;

namespace zopra {

class cFolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit cFolderTree(QWidget* Parent = nullptr);

    // Selects Folder and shows it; false (and the selection unchanged) when
    // it is not a folder the tree shows.
    bool SelectFolder(const QString& Folder);
    // The selected folder's path; empty for none.
    QString CurrentFolder() const { return current_; }

    // Selects the user's home folder.
    void SelectHome();

    // Whether the tree still centres the folder it was told to select (as
    // the folders above it load), until the user takes over.
    bool Placing() const noexcept { return pendingScroll_; }

signals:
    void PathChange();

protected:
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    void OnCurrentChanged(const QModelIndex& Current);
    void EndPlacing();
    void NoteAnchor();
    void RestoreAnchor();

    QFileSystemModel* model_;
    QString current_;
    bool pendingScroll_ = false;
    QTimer scrollTimer_;
    QTimer settleTimer_;
    // The row at the top of the view and where it was, as noted when the
    // view was last scrolled; changed_ while the folders changed since.
    QPersistentModelIndex anchor_;
    int anchorTop_ = 0;
    bool changed_ = false;
    QTimer anchorTimer_;
};

}  // namespace zopra
