#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mendora::platform {

// Windows-1252 stands in for the system's 8-bit (ANSI) code page.
QString FromAnsi(const char* data, qsizetype len);
inline QString FromAnsi(const QByteArray& bytes) {
    return FromAnsi(bytes.constData(), bytes.size());
}

// Empty when a character has no Windows-1252 byte.
std::optional<QByteArray> ToAnsi(const QString& text);

} // namespace mendora::platform
