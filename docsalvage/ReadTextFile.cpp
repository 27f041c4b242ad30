/*
 * Reads the head of a file into a zero-filled buffer and decodes it as ANSI text; a failed read
 * yields "".
 */
#include "docsalvage/ReadTextFile.h"

#include "platform/AnsiCodePage.h"
#include "platform/ExclusiveFile.h"

#include <QByteArray>

namespace mendora {

namespace {
constexpr qsizetype kMaxBytes = 65536;
}

QString ReadTextFile(const QString& path) {
    platform::ExclusiveFile file;
    if (!file.open(path, platform::ExclusiveFile::Mode::ReadWrite))
        return QString();
    QByteArray buffer(kMaxBytes, '\0');
    std::int64_t got = file.readAt(0, buffer.data(), kMaxBytes);
    if (got < 0)
        got = 0;
    // The buffer starts zeroed, so only a zero inside the bytes read ends the text early.
    const qsizetype zero = buffer.indexOf('\0');
    const qsizetype length = (zero >= 0 && zero < got) ? zero : static_cast<qsizetype>(got);
    return platform::FromAnsi(buffer.constData(), length);
}

} // namespace mendora
