#pragma once

#include <QByteArray>

// Damage done to intact documents, shared by the integration tests and the benchmarks.
namespace mendora::test {

// 4 KB of noise over the middle of the bytes: a compound file keeps its signature and loses
// its structure there.
QByteArray NoiseInTheMiddle(QByteArray bytes);

// A compound file whose FAT sector of the given index (as the header's DIFAT names it) is
// overwritten with 0xFF, the header and every other sector intact; unchanged when the header
// names no such sector inside the file.
QByteArray FatSectorFilled(QByteArray bytes, int index = 0);

// The package cut where its central directory begins, as its end record says; empty when the
// bytes have no usable end record.
QByteArray WithoutCentralDirectory(const QByteArray& zip);

} // namespace mendora::test
