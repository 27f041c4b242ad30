#pragma once

#include <QStringList>
#include <QTableWidget>

namespace mendora {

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
    // Puts the path on top with its file type's icon.
    void InsertPath(const QString& path);

    // Adds dropped paths on top, whole and in the order given: a file already listed under any
    // path is refused with a message (ListedFiles), a folder is passed over silently, and no
    // existence test is made.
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
