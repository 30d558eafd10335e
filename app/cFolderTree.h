// The folder tree: the file system's folders from "/" down (hidden folders
// left out), one selected at a time. Every change of selection updates
// CurrentFolder and reports PathChange, on the window's thread.
#pragma once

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

    QFileSystemModel* model_;
    QString current_;
    bool pendingScroll_ = false;
    QTimer scrollTimer_;
};

}  // namespace zopra
