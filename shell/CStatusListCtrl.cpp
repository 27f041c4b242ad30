/*
 * Shows a batch's status list: one row per input, with file name, status and saved location
 * columns. No row stores a colour or font; each StatusRow asks the list whenever a cell's
 * foreground or font is read, so a status text change recolours its cell without any further call.
 * The saved location column reads as a link: with mouse tracking on, moves over a non-empty
 * location cell turn the cursor into a pointing hand, and a left press opens that folder with the
 * desktop before the list's usual handling.
 */
#include "shell/CStatusListCtrl.h"

#include "shell/DesktopOpen.h"
#include "shell/batch/RepairWorkerLoop.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QUrl>

namespace mendora {

namespace {

// Pixel widths of file name, status and saved location, in column order; the constructor applies
// one per entry.
constexpr int kColumnWidths[] = {100, 100, 400};

const QColor kFileNameColour(0, 0, 0);
const QColor kSavedLocationColour(0, 0, 255);
const QColor kDoneColour(0, 128, 0);
const QColor kFailedColour(255, 0, 0);
const QColor kPendingColour(200, 200, 200);
// "Processing..." and the too-long status are red as well.
const QColor kOtherStatusColour(255, 0, 0);
// What marks a pending row: the beginning of "Pending".
const QString kPendingMark = QStringLiteral("Pen");

// A row whose colour and font the list decides cell by cell.
class StatusRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Only the foreground and font roles are redirected; text and every other role come from the
    // item. A detached item has no list and falls through to the stored data.
    QVariant data(int column, int role) const override {
        const auto* list = static_cast<const CStatusListCtrl*>(treeWidget());
        if (list && (role == Qt::ForegroundRole || role == Qt::FontRole)) {
            const int row = list->indexOfTopLevelItem(const_cast<StatusRow*>(this));
            if (role == Qt::ForegroundRole)
                return list->GetStatusCellColor(row, column);
            return list->GetStatusCellFont(row, column);
        }
        return QTreeWidgetItem::data(column, role);
    }
};

} // namespace

CStatusListCtrl::CStatusListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Status"),
                     QStringLiteral("Saved File Location")});
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column keeps its 400 pixels rather than taking whatever width is left.
    header()->setStretchLastSection(false);
    for (int column = 0; column < int(std::size(kColumnWidths)); ++column)
        setColumnWidth(column, kColumnWidths[column]);
    // Moves without a button pressed decide the cursor.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

CStatusListCtrl::~CStatusListCtrl() = default;

// The saved location cell starts empty, so the new row shows no link until it is filled.
void CStatusListCtrl::appendRow(const QString& path, const QString& status) {
    auto* row = new StatusRow(this);
    row->setText(kFileNameColumn, path);
    row->setText(kStatusColumn, status);
}

QString CStatusListCtrl::cellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // A row out of range reads as empty, which GetStatusCellColor then paints in the other-status
    // red.
    return item ? item->text(column) : QString();
}

void CStatusListCtrl::setCellText(int row, int column, const QString& text) {
    if (QTreeWidgetItem* item = topLevelItem(row))
        item->setText(column, text);
}

QColor CStatusListCtrl::GetStatusCellColor(int row, int column) const {
    switch (column) {
    case kFileNameColumn:
        return kFileNameColour;
    case kSavedLocationColumn:
        return kSavedLocationColour;
    default:
        break;
    }
    const QString status = cellText(row, kStatusColumn);
    // Example: a status of "Pending" matches the "Pen" mark and is grey, while "Processing..."
    // matches none of the three tests and is red.
    if (status == kStatusDone)
        return kDoneColour;
    if (status == kStatusFailed)
        return kFailedColour;
    if (status.startsWith(kPendingMark))
        return kPendingColour;
    return kOtherStatusColour;
}

// The row is not needed: only the column decides. The link font comes from the application font,
// so it may differ from the list's own font used elsewhere.
QFont CStatusListCtrl::GetStatusCellFont(int, int column) const {
    if (column != kSavedLocationColumn)
        return font();
    QFont link = QGuiApplication::font();
    link.setUnderline(true);
    return link;
}

// Empty when the point is over no row, outside the saved location column, or over an empty cell;
// the cursor and the opening both rely on it, so they always agree.
QString CStatusListCtrl::savedLocationAt(const QPoint& position) const {
    const QTreeWidgetItem* item = itemAt(position);
    if (!item || columnAt(position.x()) != kSavedLocationColumn)
        return QString();
    return item->text(kSavedLocationColumn);
}

void CStatusListCtrl::ShowLinkCursor(const QPoint& position) {
    if (savedLocationAt(position).isEmpty())
        viewport()->unsetCursor();
    else
        viewport()->setCursor(Qt::PointingHandCursor);
}

void CStatusListCtrl::OpenSavedLocation(const QPoint& position) {
    const QString folder = savedLocationAt(position);
    if (!folder.isEmpty())
        OpenWithDesktop(QUrl::fromLocalFile(folder));
}

void CStatusListCtrl::mouseMoveEvent(QMouseEvent* event) {
    ShowLinkCursor(event->position().toPoint());
    QTreeWidget::mouseMoveEvent(event);
}

void CStatusListCtrl::mousePressEvent(QMouseEvent* event) {
    // The folder opens on the press, and the event still reaches the list, so the row is selected
    // as usual.
    if (event->button() == Qt::LeftButton)
        OpenSavedLocation(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

} // namespace mendora
