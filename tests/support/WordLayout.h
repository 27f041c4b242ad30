#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mendora::test {

// The named streams of a compound file laid out again as Word lays out a document: each stream
// in turn from sector 0 (one shorter than the mini-stream cutoff padded with zeros up to it, so
// that none lies in a mini stream), the one FAT sector after them and the directory last, its
// first sector naming the root and the first three streams. The office writes its FAT in sector
// 0 and its directory's first sector names no "WordDocument"; laid out so, damage to the FAT
// leaves the office a directory to read, as it does in Word's own documents. Empty when the file
// cannot be read, lacks a stream or needs more than one FAT sector.
QByteArray LaidOutAsWord(const QString& compoundPath, const QStringList& streams);

} // namespace mendora::test
