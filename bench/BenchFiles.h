#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace mendora::bench {

// One scratch folder for the whole benchmark program, removed when it ends.
inline QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace mendora::bench
