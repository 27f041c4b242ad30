#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace mendora::fuzz {

// A scratch root for the whole run: the per-user temporary folder lies one level below it, so
// an entry that climbs out of the working folder lands where the check can see it.
inline const QString& FuzzRoot() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mendora-fuzz-XXXXXX"));
    static const QString inner = [] {
        const QString path = dir.path() + QStringLiteral("/a/b/c");
        QDir().mkpath(path);
        qputenv("TMPDIR", QFile::encodeName(path));
        return path;
    }();
    return inner;
}

inline void WriteInput(const QString& path, const std::uint8_t* data, std::size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

} // namespace mendora::fuzz
