#include "shell/OpenFilesDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <optional>

namespace mendora {

namespace {
// The name field and the two views of the toolkit's own dialog, by their object names.
const QString kNameEditName = QStringLiteral("fileNameEdit");
const QString kViewNames[] = {QStringLiteral("listView"), QStringLiteral("treeView")};
constexpr QChar kQuote = u'"';
} // namespace

OpenFilesDialog::OpenFilesDialog(QWidget* parent, const QString& title, const QStringList& filters)
    : QFileDialog(parent, title) {
    // Only the toolkit's own dialog lets a name through that names no file, and then only in the
    // mode for any name; its views are made to take several files again.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
    // The filters' names already say which patterns they hold.
    setOption(QFileDialog::HideNameFilterDetails);
    for (const QString& name : kViewNames)
        if (auto* view = findChild<QAbstractItemView*>(name))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setNameFilters(filters);
    if (!filters.isEmpty())
        selectNameFilter(filters.first());
}

QLineEdit* OpenFilesDialog::nameEdit() const {
    return findChild<QLineEdit*>(kNameEditName);
}

namespace {

// A typed name as the plain path of what it names, "." and ".." steps resolved, as the list
// shows every other name; nothing for a blank name.
std::optional<QString> TypedPath(const QString& name, const QDir& base) {
    if (name.trimmed().isEmpty())
        return std::nullopt;
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + name.mid(1));
    return QDir::cleanPath(base.absoluteFilePath(name));
}

// The selected file whose quoted name stands at position from in text, the longest such name
// first; nothing when none does.
std::optional<QString> QuotedSelectedAt(const QString& text, qsizetype from,
                                        const QStringList& selected, qsizetype* length) {
    std::optional<QString> found;
    for (const QString& path : selected) {
        const QString quoted = kQuote + QFileInfo(path).fileName() + kQuote;
        if (quoted.size() > *length && QStringView(text).mid(from).startsWith(quoted)) {
            found = path;
            *length = quoted.size();
        }
    }
    return found;
}

} // namespace

QStringList OpenFilesDialog::NamesIn(const QString& text, const QString& directory,
                                     const QStringList& selected) {
    const QDir base(directory);
    for (const QString& path : selected) {
        if (text == QFileInfo(path).fileName())
            return {path};
    }
    QStringList paths;
    if (!text.contains(kQuote)) {
        if (const auto path = TypedPath(text, base))
            paths.append(*path);
        return paths;
    }
    // Names stand between pairs of quotes; what lies between the names is passed over.
    for (qsizetype at = text.indexOf(kQuote); at >= 0 && at < text.size();
         at = text.indexOf(kQuote, at)) {
        qsizetype length = 0;
        if (const auto path = QuotedSelectedAt(text, at, selected, &length)) {
            paths.append(*path);
            at += length;
            continue;
        }
        qsizetype end = text.indexOf(kQuote, at + 1);
        if (end < 0)
            end = text.size();
        if (const auto path = TypedPath(text.mid(at + 1, end - at - 1), base))
            paths.append(*path);
        at = end + 1;
    }
    return paths;
}

QStringList OpenFilesDialog::selectedInList() const {
    // Without a selection in the list the toolkit's answer is its own reading of the name
    // field, which is not the list's.
    const auto* view = findChild<QAbstractItemView*>(kViewNames[0]);
    if (!view || !view->selectionModel() || !view->selectionModel()->hasSelection())
        return {};
    return selectedFiles();
}

void OpenFilesDialog::accept() {
    const QLineEdit* edit = nameEdit();
    const QStringList names =
        edit ? NamesIn(edit->text(), directory().absolutePath(), selectedInList())
             : selectedFiles();
    if (names.isEmpty())
        return;
    for (const QString& name : names) {
        if (QFileInfo(name).isDir()) {
            setDirectory(QDir::cleanPath(name));
            if (QLineEdit* field = nameEdit())
                field->clear();
            return;
        }
    }
    m_chosen = names;
    QDialog::accept();
}

} // namespace mendora
