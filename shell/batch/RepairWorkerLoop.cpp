#include "shell/batch/RepairWorkerLoop.h"

#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProbes.h"
#include "shell/batch/BatchLog.h"
#include "shell/batch/MakeUniqueFileFolder.h"

namespace mendora {

void RepairWorkerLoop(RepairBatchView& view) {
    QStringList packageInputs;
    view.setRunning(true);
    // Nothing adds or removes rows during a batch, but the count is read afresh each time.
    for (int row = 0; row < view.rowCount(); ++row) {
        if (view.stopRequested())
            break;
        const QString path = view.rowText(row, kFileNameColumn);
        view.setFileText(QStringLiteral("Processing File: ") + path);
        const QString folder = MakeUniqueFileFolder(view.outputRoot(), FileNameOfPath(path));
        view.setRowText(row, kStatusColumn, kStatusProcessing);
        if (folder.size() > kMaxOutputFolderLength) {
            qCWarning(lcBatch) << "output folder too long:" << folder.size() << folder;
            view.setRowText(row, kStatusColumn, kStatusPathTooLong);
            continue;
        }
        // Not tested: a folder that could not be made holds nothing, so the input fails.
        CPathCreator().CreatePath(folder);
        const bool done = view.repairOneFile(path, folder, packageInputs);
        view.setRowText(row, kStatusColumn, done ? kStatusDone : kStatusFailed);
        view.setRowText(row, kSavedLocationColumn, done ? folder : QString());
    }

    view.showEndOfBatchControls();
    if (!packageInputs.isEmpty() && IsWordBefore2007())
        view.showRetryList(packageInputs);
    view.showClosingMessage(view.stopRequested() ? QStringLiteral("Saving process aborted by user.")
                                                 : QStringLiteral("Saving process is complete."));
    view.setRunning(false);
}

} // namespace mendora
