/*
 * Shows message boxes through one replaceable handler, and MessageWithdrawal can cancel a question
 * before or while it is shown. ShowMessage checks for withdrawal first. It then asks the handler,
 * or runs a QMessageBox that closes with NoButton on the withdrawn signal.
 */
#include "shell/MessageBox.h"

#include <utility>

namespace mendora {

namespace {
MessageBoxHandler& handlerSlot() {
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

void MessageWithdrawal::withdraw() {
    if (m_withdrawn)
        return;
    // Set before the signal is emitted, so slots and later checks both see the question as
    // withdrawn, and a second call emits nothing.
    m_withdrawn = true;
    emit withdrawn();
}

QString ApplicationTitle() {
    return QStringLiteral("Mendora for Word");
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::Icon icon,
                                        const MessageWithdrawal* withdrawal) {
    if (withdrawal && withdrawal->isWithdrawn())
        return QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (const MessageBoxHandler& handler = handlerSlot()) {
        answer = handler({text, buttons, icon, withdrawal});
    } else {
        QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
        if (withdrawal)
            QObject::connect(withdrawal, &MessageWithdrawal::withdrawn, &box,
                             [&box] { box.done(QMessageBox::NoButton); });
        // exec returns the clicked standard button, or NoButton when the withdrawn signal closed
        // the box.
        answer = static_cast<QMessageBox::StandardButton>(box.exec());
    }
    // An answer given to a question already taken back no longer counts.
    return withdrawal && withdrawal->isWithdrawn() ? QMessageBox::NoButton : answer;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(handlerSlot(), std::move(handler));
}

} // namespace mendora
