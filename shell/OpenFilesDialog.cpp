#include "shell/OpenFilesDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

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

QStringList OpenFilesDialog::NamesIn(const QString& text, const QString& directory) {
    QStringList names;
    if (text.contains(kQuote)) {
        // Every other piece lies between a pair of quotes.
        const QStringList pieces = text.split(kQuote);
        for (qsizetype i = 1; i < pieces.size(); i += 2)
            names.append(pieces[i]);
    } else {
        names.append(text);
    }
    QStringList paths;
    const QDir base(directory);
    for (const QString& name : names) {
        if (name.trimmed().isEmpty())
            continue;
        // A typed name comes back as the plain path of what it names, "." and ".." steps
        // resolved, as the list shows every other name.
        if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
            paths.append(QDir::cleanPath(QDir::homePath() + name.mid(1)));
        else
            paths.append(QDir::cleanPath(base.absoluteFilePath(name)));
    }
    return paths;
}

void OpenFilesDialog::accept() {
    const QLineEdit* edit = nameEdit();
    const QStringList names =
        edit ? NamesIn(edit->text(), directory().absolutePath()) : selectedFiles();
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
