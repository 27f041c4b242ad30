#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace mendora {

// Every message the program shows goes through here: the application's name as caption, the
// warning icon unless another is named. Tests answer the boxes through the handler, so no modal
// box is ever left waiting. UI thread only.
struct ShownMessage {
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const ShownMessage&)>;

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::Icon icon = QMessageBox::Warning);

// Replaces the real box; an empty handler brings it back. Returns the handler it replaced.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The caption of every box and dialog of the program.
QString ApplicationTitle();

} // namespace mendora
