#include "shell/CFileListCtrl.h"

#include "shell/CSysImageList.h"
#include "shell/IsFolderPath.h"
#include "shell/ListedFiles.h"
#include "shell/MessageBox.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace mendora {

namespace {

const QString kAlreadyListed = QStringLiteral(" allready exist in the list");

bool CarriesFiles(const QMimeData* data) {
    return data && data->hasUrls();
}

} // namespace

CFileListCtrl::CFileListCtrl(QWidget* parent) : QTableWidget(0, 1, parent) {
    setHorizontalHeaderLabels({QStringLiteral("File Name")});
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    // A click on the heading neither sorts nor selects: the rows keep the order they came in.
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setColumnWidth(0, kColumnWidth);
    setSortingEnabled(false);
    verticalHeader()->hide();
    // Rows as tall as a line of text or a small icon, whichever is taller.
    constexpr int kRowPadding = 4;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(
        qMax(fontMetrics().height(), int(CSysImageList::kSmallIconSize)) + kRowPadding);
    setShowGrid(true);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(CSysImageList::kSmallIconSize, CSysImageList::kSmallIconSize));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);

    // The selection stays as visible when the focus is elsewhere.
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
}

CFileListCtrl::~CFileListCtrl() = default;

QStringList CFileListCtrl::Paths() const {
    QStringList paths;
    for (int row = 0; row < rowCount(); ++row)
        paths.append(item(row, 0) ? item(row, 0)->text() : QString());
    return paths;
}

void CFileListCtrl::InsertPath(const QString& path) {
    CSysImageList images;
    const QIcon icon = images.GetSystemImageList(true).value(images.GetIconIndex(path, true));
    insertRow(0);
    auto* row = new QTableWidgetItem(icon, path);
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    setItem(0, 0, row);
}

void CFileListCtrl::OnDropFiles(const QStringList& paths) {
    ListedFiles listed(Paths());
    // Every path is taken whole, as Add File(s) takes it: a shortened one would name another file
    // or none.
    for (const QString& path : paths) {
        if (listed.contains(path)) {
            ShowMessage(this, path + kAlreadyListed);
            continue;
        }
        if (IsFolderPath(path))
            continue;
        listed.append(path);
        InsertPath(path);
    }
}

void CFileListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CFileListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CFileListCtrl::dropEvent(QDropEvent* event) {
    if (!CarriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Only what has a path on this machine is a file that can be dropped; other addresses are
    // passed over like anything else that is not a file.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    // Handled once the drop is over, so that a message box never holds up the drag's source.
    QMetaObject::invokeMethod(
        this, [this, paths] { OnDropFiles(paths); }, Qt::QueuedConnection);
}

void CFileListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    emit listClicked();
}

} // namespace mendora
