/*
 * WriteFile truncates and reports success only when every byte was written. ReadFile returns an
 * empty array when the file cannot be opened.
 */
#include "tests/support/TempDir.h"

#include <QFile>

namespace mendora::test {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace mendora::test
