#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace mendora {

class OpenFilesDialog;

// The platform's file and folder choosers, behind handlers that tests replace so that no chooser
// is ever left waiting. UI thread only.

// The chosen files in the chooser's order, each as chosen or typed, existing or not; empty when
// cancelled. filters are the chooser's name filters, the first one preselected.
QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QStringList& filters);
// The chosen folder as the chooser reports it: a local file URL, a remote URL, or an empty URL
// for a choice that has no address; nothing when cancelled.
std::optional<QUrl> ChooseFolder(QWidget* parent, const QString& title);

// How the open-files chooser is run: modally, by default. A replacement works the real chooser
// (names it, presses its buttons) and returns its result, so what it chooses takes the user's
// way out of the chooser.
using OpenFilesRunner = std::function<int(OpenFilesDialog& dialog)>;
using FolderHandler = std::function<std::optional<QUrl>(const QString& title)>;

// Each returns the one it replaced; an empty one brings the real chooser back.
OpenFilesRunner SetOpenFilesRunner(OpenFilesRunner runner);
FolderHandler SetFolderHandler(FolderHandler handler);

// The file to save to, chosen after the chooser asked before replacing an existing one; empty
// when cancelled.
QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName);
using SaveFileHandler = std::function<QString(const QString& title, const QString& suggestedName)>;
SaveFileHandler SetSaveFileHandler(SaveFileHandler handler);

} // namespace mendora
