#pragma once

#include "shell/MessageBox.h"
#include "shell/WidgetControls.h"
#include "shell/batch/RepairWorkerLoop.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mendora {

class CMainFrame;
class CStatusListCtrl;

// The main window that the batch worker works through; set by the progress dialog when it starts.
extern CMainFrame* g_mainFrame;

// The modal "Repair Progress" dialog that runs one batch on its worker thread. The Repair command
// fills m_inputPaths and m_outputRoot, then runs it with exec(). It closes only after the worker's
// last step; destroyed earlier (the program ending), it stops the batch after the running file
// and waits for the worker, so no thread outlives it.
class CRepairProgressDlg : public QDialog, private RepairBatchView {
    Q_OBJECT
public:
    explicit CRepairProgressDlg(QWidget* parent = nullptr);
    ~CRepairProgressDlg() override;

    // Stop, also reached by the window's close command: while the batch runs, asks and, on Yes,
    // stops it after the running file. Never closes the dialog.
    void reject() override;
    void OnCancel();
    // Ok: closes the dialog once the worker has taken its last step.
    void OnOkButton();

    bool isRunning() const { return m_running; }

    QPushButton* m_okButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    CStatusListCtrl* m_statusList = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_fileText = nullptr;
    QStringList m_inputPaths;
    QString m_outputRoot;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend int RepairWorkerProc(CRepairProgressDlg* dialog);

    void OnInitDialog();
    // Enter and Esc do nothing while the batch runs; afterwards Enter closes the dialog.
    bool PreTranslateMessage(QEvent* event);

    // RepairBatchView, called by the worker.
    int rowCount() override;
    QString rowText(int row, int column) override;
    void setRowText(int row, int column, const QString& text) override;
    void setFileText(const QString& text) override;
    void showEndOfBatchControls() override;
    void showRetryList(const QStringList& packageInputs) override;
    void showClosingMessage(const QString& text) override;
    bool stopRequested() override { return m_stopRequested; }
    void setRunning(bool running) override { m_running = running; }
    QString outputRoot() override { return m_outputRoot; }
    platform::ProgressBar* progressBar() override { return &m_progressControl; }
    platform::StatusText* statusText() override { return &m_statusControl; }
    bool repairOneFile(const QString& inputPath, const QString& outputFolder,
                       QStringList& packageInputs) override;

    void onUiThread(const std::function<void()>& call);

    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{true};
    // Set when the dialog goes while its worker still runs: nothing modal is shown any more.
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_workerDone{false};
    // The stop question, taken back when the batch ends: there is nothing left to stop then.
    MessageWithdrawal m_stopQuestion;
    bool m_initialised = false;
    ProgressBarOnWidget m_progressControl{nullptr};
    StatusTextOnWidget m_statusControl{nullptr};
    std::thread m_worker;
};

// The worker thread's procedure: runs the batch of the dialog and returns 1.
int RepairWorkerProc(CRepairProgressDlg* dialog);

} // namespace mendora
