#pragma once

#include <QStringList>
#include <QTableWidget>

namespace mendora {

// What a name of a file is compared by: its absolute path without "." and ".." steps or doubled
// separators, in its own letter case. Links are not followed: two paths to one file through a
// link are two names.
QString CleanAbsolutePath(const QString& path);

// The input list of the main form: one "File Name" column, one full path per row with the small
// icon of its file type, the newest row on top, never sorted. Accepts files dropped on it.
class CFileListCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 800;

    explicit CFileListCtrl(QWidget* parent = nullptr);
    ~CFileListCtrl() override;

    // The text of every row, top row first.
    QStringList Paths() const;
    // CleanAbsolutePath of every row, top row first: what a new name is compared with.
    QStringList CleanPaths() const;
    // Puts the path on top with its file type's icon.
    void InsertPath(const QString& path);

    // Adds dropped paths on top, whole and in the order given: a path already listed under any
    // name is refused with a message, a folder is passed over silently, and no existence test is
    // made.
    void OnDropFiles(const QStringList& paths);

signals:
    // A mouse click anywhere in the list, on a row or not.
    void listClicked();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace mendora
