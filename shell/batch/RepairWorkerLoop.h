#pragma once

#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QString>
#include <QStringList>

namespace mendora {

// Columns of the batch's status list.
enum StatusColumn : int { kFileNameColumn = 0, kStatusColumn = 1, kSavedLocationColumn = 2 };

// Texts of the status column.
inline const QString kStatusPending = QStringLiteral("Pending");
inline const QString kStatusProcessing = QStringLiteral("Processing...");
inline const QString kStatusDone = QStringLiteral("Done");
inline const QString kStatusFailed = QStringLiteral("Failed");
inline const QString kStatusPathTooLong =
    QStringLiteral("Select diffrent save location  as destination path lenght is too big");

// The longest output folder path that is still processed, trailing separator included.
constexpr qsizetype kMaxOutputFolderLength = 245;

// What the batch worker needs of its window. The worker calls these from its own thread; each one
// is carried out where the window lives and returns once it has happened.
class RepairBatchView {
public:
    virtual ~RepairBatchView() = default;

    virtual int rowCount() = 0;
    virtual QString rowText(int row, int column) = 0;
    virtual void setRowText(int row, int column, const QString& text) = 0;
    virtual void setFileText(const QString& text) = 0;
    // Stop gives way to Ok; the progress bar and both texts go.
    virtual void showEndOfBatchControls() = 0;
    // Modal; returns when the user has closed it.
    virtual void showRetryList(const QStringList& packageInputs) = 0;
    // Modal; returns when the user has closed it.
    virtual void showClosingMessage(const QString& text) = 0;
    virtual bool stopRequested() = 0;
    virtual void setRunning(bool running) = 0;
    // The batch's output root, ending with "/".
    virtual QString outputRoot() = 0;
    virtual platform::ProgressBar* progressBar() = 0;
    virtual platform::StatusText* statusText() = 0;
    // The per-file dispatcher as the window runs it.
    virtual bool repairOneFile(const QString& inputPath, const QString& outputFolder,
                               QStringList& packageInputs) = 0;
};

// One batch: every row from the top, each into its own output folder, until the rows end or a
// stop is asked for; then the end-of-batch controls, the retry list when a package input met
// an office older than 2007 (or none), and the closing message. Runs on the worker thread.
void RepairWorkerLoop(RepairBatchView& view);

} // namespace mendora
