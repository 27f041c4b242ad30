#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;

namespace mendora {

// The chooser of Add File(s): several files at once, and every name it is given comes back as
// it was chosen or typed, whether the file exists or not. The form tests each name itself, so a
// typed name that does not exist costs only that name, never the rest of the selection (the
// toolkit's own existing-files mode would refuse the whole selection). A name of a folder opens
// that folder instead, as in any chooser.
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
    // and doubled separators resolved).
    static QStringList NamesIn(const QString& text, const QString& directory);

public slots:
    void accept() override;

private:
    QStringList m_chosen;
};

} // namespace mendora
