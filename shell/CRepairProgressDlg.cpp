#include "shell/CRepairProgressDlg.h"

#include "platform/Automation.h"
#include "shell/CMainFrame.h"
#include "shell/CRetryListDlg.h"
#include "shell/CStatusListCtrl.h"
#include "shell/DialogUnits.h"
#include "shell/MessageBox.h"
#include "shell/UiThreadCall.h"
#include "shell/batch/RepairOneFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace mendora {

CMainFrame* g_mainFrame = nullptr;

namespace {

constexpr int kProgressLower = 0;
constexpr int kProgressUpper = 100;

// The main window of the UI thread, if there is one.
CMainFrame* FindMainFrame() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<CMainFrame*>(widget))
            return frame;
    }
    return nullptr;
}

bool IsEnterOrEsc(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Escape;
}

} // namespace

CRepairProgressDlg::CRepairProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Repair Progress"));
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.size(403, 222));

    m_statusList = new CStatusListCtrl(this);
    m_statusList->setGeometry(du.rect(7, 6, 389, 116));
    m_fileText = new QLabel(QStringLiteral("Static"), this);
    m_fileText->setGeometry(du.rect(7, 126, 389, 24));
    m_fileText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_fileText->setWordWrap(true);
    m_statusText = new QLabel(QStringLiteral("Static"), this);
    m_statusText->setGeometry(du.rect(8, 159, 389, 9));
    m_statusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setGeometry(du.rect(7, 177, 389, 14));
    m_progressBar->setRange(kProgressLower, kProgressUpper);
    m_progressBar->setValue(kProgressLower);
    m_progressBar->setTextVisible(false);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setGeometry(du.rect(179, 200, 50, 14));
    m_okButton = new QPushButton(QStringLiteral("Ok"), this);
    m_okButton->setGeometry(du.rect(179, 200, 50, 14));
    m_okButton->hide();
    // Enter is this dialog's own business (see PreTranslateMessage), never a button's.
    for (QPushButton* button : {m_stopButton, m_okButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_stopButton, &QPushButton::clicked, this, &CRepairProgressDlg::OnCancel);
    connect(m_okButton, &QPushButton::clicked, this, &CRepairProgressDlg::OnOkButton);

    m_progressControl = ProgressBarOnWidget(m_progressBar);
    m_statusControl = StatusTextOnWidget(m_statusText);

    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

CRepairProgressDlg::~CRepairProgressDlg() {
    if (!m_worker.joinable())
        return;
    // Gone before the worker's last step: the batch stops after the running file and shows
    // nothing more. The worker's calls (and the frame's timer calls) wait for this thread, so
    // they are carried out here until it ends.
    m_closing = true;
    m_stopRequested = true;
    // Only the program's end takes the dialog away before its worker: the office processes end
    // now rather than after it, so that a call waiting on a hung office fails at once, and the
    // running file ends without the office.
    if (!m_workerDone)
        platform::AutomationRegistry::endOfficeProcesses();
    while (!m_workerDone) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(1);
    }
    m_worker.join();
}

void CRepairProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

void CRepairProgressDlg::OnInitDialog() {
    m_fileText->clear();
    m_statusText->setText(QStringLiteral("Please wait..."));
    g_mainFrame = FindMainFrame();
    for (const QString& path : m_inputPaths)
        m_statusList->appendRow(path, kStatusPending);
    m_stopRequested = false;
    m_worker = std::thread([this] {
        RepairWorkerProc(this);
        m_workerDone = true;
    });
}

int RepairWorkerProc(CRepairProgressDlg* dialog) {
    RepairWorkerLoop(*dialog);
    return 1;
}

void CRepairProgressDlg::reject() {
    OnCancel();
}

void CRepairProgressDlg::OnCancel() {
    if (!m_running)
        return;
    if (ShowMessage(this, QStringLiteral("Do you really want to stop the process?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning,
                    &m_stopQuestion) == QMessageBox::Yes) {
        m_stopButton->setEnabled(false);
        m_stopRequested = true;
    }
}

void CRepairProgressDlg::OnOkButton() {
    if (!m_running)
        accept();
}

bool CRepairProgressDlg::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool CRepairProgressDlg::PreTranslateMessage(QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!IsEnterOrEsc(key))
        return false;
    if (!m_running && key->key() != Qt::Key_Escape)
        OnOkButton();
    // Esc after the batch reaches Stop, which then does nothing; so it is simply swallowed.
    return true;
}

void CRepairProgressDlg::onUiThread(const std::function<void()>& call) {
    RunOnThreadOf(this, call);
}

int CRepairProgressDlg::rowCount() {
    int rows = 0;
    onUiThread([&] { rows = m_statusList->rowCount(); });
    return rows;
}

QString CRepairProgressDlg::rowText(int row, int column) {
    QString text;
    onUiThread([&] { text = m_statusList->cellText(row, column); });
    return text;
}

void CRepairProgressDlg::setRowText(int row, int column, const QString& text) {
    onUiThread([&] { m_statusList->setCellText(row, column, text); });
}

void CRepairProgressDlg::setFileText(const QString& text) {
    onUiThread([&] { m_fileText->setText(text); });
}

void CRepairProgressDlg::showEndOfBatchControls() {
    onUiThread([&] {
        // The batch has left its loop: a stop question still waiting no longer applies, and
        // would otherwise stand under the closing message after the batch is over.
        m_stopQuestion.withdraw();
        m_stopButton->hide();
        m_okButton->show();
        m_progressBar->hide();
        m_statusText->hide();
        m_fileText->hide();
        m_fileText->clear();
    });
}

void CRepairProgressDlg::showRetryList(const QStringList& packageInputs) {
    onUiThread([&] {
        if (m_closing)
            return;
        CRetryListDlg retry(this, &packageInputs);
        retry.exec();
    });
}

void CRepairProgressDlg::showClosingMessage(const QString& text) {
    onUiThread([&] {
        if (!m_closing)
            ShowMessage(this, text);
    });
}

bool CRepairProgressDlg::repairOneFile(const QString& inputPath, const QString& outputFolder,
                                       QStringList& packageInputs) {
    if (g_mainFrame)
        return g_mainFrame->RepairOneFile(inputPath, &m_progressControl, &m_statusControl,
                                          outputFolder, packageInputs);
    // No main window (a dialog run on its own): no watcher and no picture converter.
    return RepairOneFile(inputPath, &m_progressControl, &m_statusControl, outputFolder,
                         packageInputs, nullptr, nullptr);
}

} // namespace mendora
