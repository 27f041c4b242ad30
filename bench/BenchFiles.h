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

// A whole GIF of one pixel with a two-colour table: 35 bytes.
inline const QByteArray& tinyGif() {
    static const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                                "D\x01\x00;",
                                35);
    return gif;
}

} // namespace mendora::bench
