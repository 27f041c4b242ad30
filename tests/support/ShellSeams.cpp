#include "tests/support/ShellSeams.h"

#include "shell/OpenFilesDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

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

int ChooseInDialog(OpenFilesDialog& dialog, const QStringList& names) {
    if (names.isEmpty()) {
        dialog.reject();
        return dialog.result();
    }
    QLineEdit* edit = dialog.nameEdit();
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!edit || !open) {
        ADD_FAILURE() << "the chooser has no name field or no Open button";
        return QDialog::Rejected;
    }
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    edit->setText(quoted.join(QLatin1Char(' ')));
    // Should the chooser refuse the names with a box of its own, the box is closed as soon as it
    // shows, so nothing waits, and the refusal is what comes back.
    QObject whileClicking;
    QTimer::singleShot(0, &whileClicking, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the chooser refused with: " << box->windowTitle().toStdString();
            box->close();
        }
    });
    // A disabled button takes no click, as for the user.
    open->click();
    return dialog.result();
}

ScriptedChoosers::ScriptedChoosers() {
    m_previousFiles = SetOpenFilesRunner([state = m_state](OpenFilesDialog& dialog) {
        ++state->filesAsked;
        state->lastTitle = dialog.windowTitle();
        state->lastFilters = dialog.nameFilters();
        return ChooseInDialog(dialog, state->files);
    });
    m_previousFolder = SetFolderHandler([state = m_state](const QString& title) {
        ++state->foldersAsked;
        state->lastTitle = title;
        return state->folder;
    });
}

ScriptedChoosers::~ScriptedChoosers() {
    SetOpenFilesRunner(std::move(m_previousFiles));
    SetFolderHandler(std::move(m_previousFolder));
}

} // namespace mendora::test
