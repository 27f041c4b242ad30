#pragma once

#include <QString>

namespace mendora {

// The first 65,536 bytes of a file, up to its first zero byte, decoded from the ANSI code page;
// "" when the file cannot be opened for reading and writing without sharing.
QString ReadTextFile(const QString& path);

} // namespace mendora
