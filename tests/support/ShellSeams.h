#pragma once

#include "shell/FileChoosers.h"
#include "shell/MessageBox.h"

#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace mendora::test {

// Records every message box the program shows, answering each with OK (or the answer set), in
// place of the real boxes for its lifetime.
class RecordedMessages {
public:
    RecordedMessages();
    ~RecordedMessages();
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    const std::vector<ShownMessage>& shown() const { return *m_shown; }
    QStringList texts() const;

private:
    std::shared_ptr<std::vector<ShownMessage>> m_shown;
    MessageBoxHandler m_previous;
};

// Works the real open-files chooser as a user would: types the names, each in double quotes,
// into its name field and presses Open, which the chooser may refuse. No names: Cancel. Returns
// the chooser's result.
int ChooseInDialog(OpenFilesDialog& dialog, const QStringList& names);

// Works the real open-files chooser as a user who clicks: shows it in the folder of the first
// file, selects each file in its list as a click does (with Ctrl after the first) and clicks
// Open. The files must exist, in one folder. No files: Cancel. Returns the chooser's result.
int SelectInDialog(OpenFilesDialog& dialog, const QStringList& files);

// Answers the file and folder choosers for its lifetime and records what they were asked. The
// files are named in the real open-files chooser (ChooseInDialog), or clicked in its list
// (SelectInDialog).
class ScriptedChoosers {
public:
    ScriptedChoosers();
    ~ScriptedChoosers();
    ScriptedChoosers(const ScriptedChoosers&) = delete;
    ScriptedChoosers& operator=(const ScriptedChoosers&) = delete;

    // The next answers: the names given to the file chooser (none: cancelled) and the chosen
    // folder (nothing: cancelled).
    void answerFiles(const QStringList& files) {
        m_state->files = files;
        m_state->clicked = false;
    }
    void selectFiles(const QStringList& files) {
        m_state->files = files;
        m_state->clicked = true;
    }
    void answerFolder(const std::optional<QUrl>& folder) { m_state->folder = folder; }

    int filesAsked() const { return m_state->filesAsked; }
    int foldersAsked() const { return m_state->foldersAsked; }
    QString lastTitle() const { return m_state->lastTitle; }
    QStringList lastFilters() const { return m_state->lastFilters; }

private:
    struct State {
        QStringList files;
        bool clicked = false;
        std::optional<QUrl> folder;
        int filesAsked = 0;
        int foldersAsked = 0;
        QString lastTitle;
        QStringList lastFilters;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    OpenFilesRunner m_previousFiles;
    FolderHandler m_previousFolder;
};

} // namespace mendora::test
