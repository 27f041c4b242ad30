#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;

namespace mendora {

// The chooser of Add File(s): several files at once, and every name it is given comes back as
// it was chosen or typed, whether the file exists or not. The form tests each name itself, so a
// typed name that does not exist costs only that name, never the rest of the selection (the
// toolkit's own existing-files mode would refuse the whole selection). A name of a folder opens
// that folder instead, as in any chooser. A file chosen in the list comes back as the path the
// chooser itself holds for it, whatever characters its name holds: its name field writes several
// names in double quotes, which a name holding a double quote would otherwise split. The filter
// list shows each filter by its name alone.
class OpenFilesDialog : public QFileDialog {
    Q_OBJECT
public:
    OpenFilesDialog(QWidget* parent, const QString& title, const QStringList& filters);

    // The full paths of the accepted choice, in the order they were named; empty before.
    const QStringList& chosenFiles() const { return m_chosen; }
    // Where the names are typed or shown as chosen; none when the toolkit's dialog has no such
    // field.
    QLineEdit* nameEdit() const;

    // The names in a name field's text: one name, or several in double quotes ("a" "b"), each
    // taken in directory unless it is absolute, and each as a clean path ("." and ".." steps
    // and doubled separators resolved). Where the text shows a file of selected (full paths of
    // the files chosen in the list) by its name, as the field writes it (the name alone for a
    // single file, else in double quotes), that file's path is taken whole.
    static QStringList NamesIn(const QString& text, const QString& directory,
                               const QStringList& selected = {});

public slots:
    void accept() override;

private:
    // The files chosen in the list (not typed), as the chooser holds their paths.
    QStringList selectedInList() const;

    QStringList m_chosen;
};

} // namespace mendora
