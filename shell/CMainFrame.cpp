#include "shell/CMainFrame.h"

#include "docsalvage/RepairBinaryDocument.h"
#include "platform/Automation.h"
#include "shell/batch/RepairOneFile.h"

#include <QMetaObject>
#include <QThread>

namespace mendora {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_wordWatcher(this) {
    setWindowTitle(QStringLiteral("Mendora for Word"));
    m_wordWatcher.setInterval(kWordWatcherPeriodMs);
    connect(&m_wordWatcher, &QTimer::timeout, this,
            [this] { HideWordWindows(kWordWatcherTimerId); });
}

void CMainFrame::onUiThread(const std::function<void()>& call) {
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void CMainFrame::start() {
    onUiThread([this] { m_wordWatcher.start(); });
}

void CMainFrame::stop() {
    onUiThread([this] { m_wordWatcher.stop(); });
}

bool CMainFrame::RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                               platform::StatusText* status, const QString& outputFolder,
                               QStringList& packageInputs) {
    return mendora::RepairOneFile(inputPath, progress, status, outputFolder, packageInputs, this,
                                  m_imageConverter);
}

int CMainFrame::DetectPackageFormat(const QString& path) {
    return mendora::DetectPackageFormat(path);
}

void CMainFrame::RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                                      platform::StatusText* status, const QString& outputFolder,
                                      const QStringList& packageInputs) {
    mendora::RepairBinaryDocument(inputPath, progress, status, outputFolder, packageInputs, this,
                                  m_imageConverter);
}

void CMainFrame::HideWordWindows(int timerId) {
    if (timerId != kWordWatcherTimerId)
        return;
    // A headless office instance shows no report or message box; what can still hold up the
    // worker's call is an instance that hangs, so those past the call deadline are ended.
    if (const auto control =
            platform::AutomationRegistry::processControl(QStringLiteral("Word.Application")))
        control->endOverdueInstances();
}

} // namespace mendora
