/*
 * Wraps the open-files, folder and save-file choosers, each behind its own replaceable handler
 * kept in a function-local static. When a slot is empty the real Qt dialog runs modally; otherwise
 * the handler answers. Each setter swaps in the new handler with std::exchange and returns the old
 * one for restoring.
 */
#include "shell/FileChoosers.h"

#include "shell/OpenFilesDialog.h"

#include <QFileDialog>

#include <utility>

namespace mendora {

namespace {
OpenFilesRunner& openFilesSlot() {
    static OpenFilesRunner runner;
    return runner;
}
FolderHandler& folderSlot() {
    static FolderHandler handler;
    return handler;
}
} // namespace

QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QStringList& filters) {
    OpenFilesDialog dialog(parent, title, filters);
    const OpenFilesRunner& runner = openFilesSlot();
    // A runner still gets the real dialog, so the files are read from it the same way in both
    // cases; any result but Accepted counts as cancelled.
    const int result = runner ? runner(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return {};
    return dialog.chosenFiles();
}

std::optional<QUrl> ChooseFolder(QWidget* parent, const QString& title) {
    if (const FolderHandler& handler = folderSlot())
        return handler(title);
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    // An accepted dialog with no selected URL gives an empty URL, which is different from nullopt
    // for a cancel.
    return chosen.isEmpty() ? QUrl() : chosen.first();
}

OpenFilesRunner SetOpenFilesRunner(OpenFilesRunner runner) {
    return std::exchange(openFilesSlot(), std::move(runner));
}

FolderHandler SetFolderHandler(FolderHandler handler) {
    return std::exchange(folderSlot(), std::move(handler));
}

namespace {
SaveFileHandler& saveFileSlot() {
    static SaveFileHandler handler;
    return handler;
}
} // namespace

QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName) {
    if (const SaveFileHandler& handler = saveFileSlot())
        return handler(title, suggestedName);
    // The chooser itself asks before an existing file is replaced.
    return QFileDialog::getSaveFileName(parent, title, suggestedName);
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler) {
    return std::exchange(saveFileSlot(), std::move(handler));
}

} // namespace mendora
