#include "tests/support/ShellSeams.h"

namespace mendora::test {

RecordedMessages::RecordedMessages() : m_shown(std::make_shared<std::vector<ShownMessage>>()) {
    m_previous = SetMessageBoxHandler([shown = m_shown](const ShownMessage& message) {
        shown->push_back(message);
        return QMessageBox::Ok;
    });
}

RecordedMessages::~RecordedMessages() {
    SetMessageBoxHandler(std::move(m_previous));
}

QStringList RecordedMessages::texts() const {
    QStringList texts;
    for (const ShownMessage& message : *m_shown)
        texts.append(message.text);
    return texts;
}

ScriptedChoosers::ScriptedChoosers() {
    m_previousFiles =
        SetOpenFilesHandler([state = m_state](const QString& title, const QStringList& filters) {
            ++state->filesAsked;
            state->lastTitle = title;
            state->lastFilters = filters;
            return state->files;
        });
    m_previousFolder = SetFolderHandler([state = m_state](const QString& title) {
        ++state->foldersAsked;
        state->lastTitle = title;
        return state->folder;
    });
}

ScriptedChoosers::~ScriptedChoosers() {
    SetOpenFilesHandler(std::move(m_previousFiles));
    SetFolderHandler(std::move(m_previousFolder));
}

} // namespace mendora::test
