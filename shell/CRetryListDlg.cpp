/*
 * Builds a fixed-size dialog that shows an advice text above a one-column list of a batch's
 * package inputs, with an OK button that accepts it. The constructor lays every control out in
 * dialog units taken from the dialog font, then fills the list at once through OnInitDialog, so
 * the rows are there before the caller runs exec(). The caller's list is read through the pointer
 * it hands over.
 */
#include "shell/CRetryListDlg.h"

#include "shell/DialogUnits.h"
#include "shell/MessageBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace mendora {

namespace {
constexpr int kFileColumnWidth = 400;
} // namespace

CRetryListDlg::CRetryListDlg(QWidget* parent, const QStringList* packageInputs)
    : QDialog(parent), m_packageInputs(packageInputs) {
    setWindowTitle(ApplicationTitle());
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.size(404, 161));

    auto* advice = new QLabel(QStringLiteral("Please try repairing the following file(s) on MS "
                                             "Office 2007 or higher version installed system for "
                                             "best results."),
                              this);
    advice->setObjectName(QStringLiteral("Advice"));
    // A left-aligned dialog text: at the top of its rectangle, wrapping at word boundaries when
    // one line is too short for it.
    advice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    advice->setWordWrap(true);
    advice->setGeometry(du.rect(7, 7, 390, 12));

    m_retryList = new QTreeWidget(this);
    m_retryList->setGeometry(du.rect(7, 27, 390, 103));
    m_retryList->setRootIsDecorated(false);
    m_retryList->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.rect(177, 140, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Filling runs in the constructor rather than on showing, so the list is complete before the
    // dialog is run.
    OnInitDialog();
}

CRetryListDlg::~CRetryListDlg() = default;

void CRetryListDlg::OnInitDialog() {
    m_retryList->setHeaderLabels({QStringLiteral("File(s)")});
    m_retryList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // This width is in pixels, not dialog units, unlike the rest of the layout.
    m_retryList->setColumnWidth(0, kFileColumnWidth);
    // A null pointer leaves the list with its header and no rows.
    if (!m_packageInputs)
        return;
    // Each one goes on top, so the last package input comes first.
    for (const QString& path : *m_packageInputs)
        m_retryList->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{path}));
}

} // namespace mendora
