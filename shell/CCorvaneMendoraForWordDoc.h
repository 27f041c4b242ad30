#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace mendora {

// The program's single document. It holds no data: everything the user works with lives on the
// main form.
class CCorvaneMendoraForWordDoc : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The new-document command (Ctrl+N) re-initialises it; nothing visible changes.
    bool OnNewDocument() { return true; }

    // The save command (Ctrl+S): until a save has worked it asks for a file name; every save
    // writes the document there, which, holding no data, is an empty file. False when
    // cancelled or failed; a failure is shown, and the document keeps the name it had.
    bool OnFileSave(QWidget* parent);

    const QString& pathName() const { return m_pathName; }

private:
    QString m_pathName;
};

} // namespace mendora
