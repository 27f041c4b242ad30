#include "shell/MessageBox.h"

#include <utility>

namespace mendora {

namespace {
MessageBoxHandler& handlerSlot() {
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

QString ApplicationTitle() {
    return QStringLiteral("Mendora for Word");
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::Icon icon) {
    if (const MessageBoxHandler& handler = handlerSlot())
        return handler({text, buttons, icon});
    QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(handlerSlot(), std::move(handler));
}

} // namespace mendora
