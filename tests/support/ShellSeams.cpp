#include "tests/support/ShellSeams.h"

#include "shell/OpenFilesDialog.h"
#include "tests/support/ProcessEvents.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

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

namespace {

// The row of the chooser's list that shows path; invalid while the list does not show it.
QModelIndex RowOf(const QListView& view, const QString& path) {
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
        if (index.data(QFileSystemModel::FilePathRole).toString() == path)
            return index;
    }
    return {};
}

} // namespace

int SelectInDialog(OpenFilesDialog& dialog, const QStringList& files) {
    if (files.isEmpty()) {
        dialog.reject();
        return dialog.result();
    }
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!view || !open) {
        ADD_FAILURE() << "the chooser has no list or no Open button";
        return QDialog::Rejected;
    }
    dialog.setDirectory(QFileInfo(files.first()).absolutePath());
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog))
        ADD_FAILURE() << "the chooser did not become active";
    // The list is read from the disk on a thread of its own.
    QStringList paths;
    for (const QString& file : files)
        paths.append(QFileInfo(file).absoluteFilePath());
    if (!ProcessEventsUntil([&] {
            return std::all_of(paths.begin(), paths.end(),
                               [&](const QString& path) { return RowOf(*view, path).isValid(); });
        })) {
        ADD_FAILURE() << "the chooser's list does not show the files";
        dialog.reject();
        return dialog.result();
    }
    // As clicks in the list leave it (the first file alone, the others with Ctrl): the files
    // selected, and the name field, which the chooser fills from the selection, without focus.
    dialog.nameEdit()->clearFocus();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QModelIndex index = RowOf(*view, paths[i]);
        view->scrollTo(index);
        view->selectionModel()->select(
            index, (i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                       QItemSelectionModel::Rows);
    }
    QTest::mouseClick(open, Qt::LeftButton);
    dialog.hide();
    return dialog.result();
}

ScriptedChoosers::ScriptedChoosers() {
    m_previousFiles = SetOpenFilesRunner([state = m_state](OpenFilesDialog& dialog) {
        ++state->filesAsked;
        state->lastTitle = dialog.windowTitle();
        state->lastFilters = dialog.nameFilters();
        return state->clicked ? SelectInDialog(dialog, state->files)
                              : ChooseInDialog(dialog, state->files);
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
