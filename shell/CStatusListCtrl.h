#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTreeWidget>

namespace mendora {

// The batch's status list: one row per input with its path, its status and, once done, its
// output folder. The status is coloured by its text; the saved location looks like a link, shows
// the hand cursor and opens the folder with the desktop's default handler when clicked.
class CStatusListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CStatusListCtrl(QWidget* parent = nullptr);
    ~CStatusListCtrl() override;

    void appendRow(const QString& path, const QString& status);
    int rowCount() const { return topLevelItemCount(); }
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);

    // The text colour and font of a cell; the rows' items answer their colour and font roles
    // with these.
    QColor GetStatusCellColor(int row, int column) const;
    QFont GetStatusCellFont(int row, int column) const;

    // The saved location under a point of the viewport; empty when there is none.
    QString savedLocationAt(const QPoint& position) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowLinkCursor(const QPoint& position);
    void OpenSavedLocation(const QPoint& position);
};

} // namespace mendora
