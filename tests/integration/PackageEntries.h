#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace mendora::test {

// Where the entry begins and its data ends, from an intact package's central directory.
struct PackageEntry {
    QString name;
    qsizetype headerOffset = 0;
    qsizetype dataOffset = 0;
    qsizetype dataEnd = 0;
};
QList<PackageEntry> PackageEntries(const QByteArray& zip);
// Where an intact package's central directory begins, as its end record says; -1 without one.
qsizetype CentralDirectoryStart(const QByteArray& zip);

} // namespace mendora::test
