#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

namespace mendora {

// Takes back a question that no longer applies: the box that waits for its answer goes away as
// if it had been closed, and once withdrawn the question is not asked again. UI thread only.
class MessageWithdrawal : public QObject {
    Q_OBJECT
public:
    void withdraw();
    bool isWithdrawn() const { return m_withdrawn; }

signals:
    void withdrawn();

private:
    bool m_withdrawn = false;
};

// Every message the program shows goes through here: the application's name as caption, the
// warning icon unless another is named. Tests answer the boxes through the handler, so no modal
// box is ever left waiting. UI thread only.
struct ShownMessage {
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    // What may take the box back while it waits; none for a box that only its answer closes.
    const MessageWithdrawal* withdrawal = nullptr;
};

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const ShownMessage&)>;

// The button that answered; NoButton for a box that was withdrawn (or never shown, because its
// question had been withdrawn before).
QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::Icon icon = QMessageBox::Warning,
                                        const MessageWithdrawal* withdrawal = nullptr);

// Replaces the real box; an empty handler brings it back. Returns the handler it replaced.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The caption of every box and dialog of the program.
QString ApplicationTitle();

} // namespace mendora
