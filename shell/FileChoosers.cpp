#include "shell/FileChoosers.h"

#include <QFileDialog>

#include <utility>

namespace mendora {

namespace {
OpenFilesHandler& openFilesSlot() {
    static OpenFilesHandler handler;
    return handler;
}
FolderHandler& folderSlot() {
    static FolderHandler handler;
    return handler;
}
} // namespace

QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QStringList& filters) {
    if (const OpenFilesHandler& handler = openFilesSlot())
        return handler(title, filters);
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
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
    return chosen.isEmpty() ? QUrl() : chosen.first();
}

OpenFilesHandler SetOpenFilesHandler(OpenFilesHandler handler) {
    return std::exchange(openFilesSlot(), std::move(handler));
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
