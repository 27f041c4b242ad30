#pragma once

#include "platform/CAxImage.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"
#include "platform/WordWindowWatcher.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace mendora {

// The application's main window. It is also what the batch worker works through: it holds the
// image converter of the compound-file route and runs timer 5, the Word-window watcher, which
// the salvage routes start and stop from the worker thread.
class CMainFrame : public QMainWindow, public platform::WordWindowWatcher {
    Q_OBJECT
public:
    static constexpr int kWordWatcherTimerId = 5;
    static constexpr int kWordWatcherPeriodMs = 20;

    explicit CMainFrame(QWidget* parent = nullptr);

    // Timer 5. From any thread; returns once the timer runs or has stopped on the UI thread.
    void start() override;
    void stop() override;
    bool isWatcherActive() const { return m_wordWatcher.isActive(); }

    // The handler of timer 5's ticks; other timer ids get nothing.
    void HideWordWindows(int timerId);

    // The per-file dispatcher and its format sniff, run on the worker thread with this frame as
    // the watcher and m_imageConverter as the converter.
    bool RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                       platform::StatusText* status, const QString& outputFolder,
                       QStringList& packageInputs);
    int DetectPackageFormat(const QString& path);

    // The compound-file route for one input, run on the worker thread with this frame as its
    // watcher and converter.
    void RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                              platform::StatusText* status, const QString& outputFolder,
                              const QStringList& packageInputs);

    // The main form's image control; set by the Repair command before a batch, read by the
    // worker. Not owned.
    platform::CAxImage* m_imageConverter = nullptr;

private:
    // Runs the call on the UI thread and waits for it.
    void onUiThread(const std::function<void()>& call);

    QTimer m_wordWatcher;
};

} // namespace mendora
