#pragma once

#include <QObject>

namespace mendora {

// The program's single document. It holds no data: everything the user works with lives on the
// main form.
class CCorvaneMendoraForWordDoc : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The new-document command (Ctrl+N) re-initialises it; nothing visible changes.
    bool OnNewDocument() { return true; }
};

} // namespace mendora
