/*
 * Reads a ZIP package's central directory to locate each entry. CentralDirectoryStart finds the
 * last end record by its "PK\x05\x06" signature and reads the directory's offset from it.
 * PackageEntries starts there and walks the fixed 46-byte directory headers, reading each entry's
 * name, its local header offset and its compressed size. All fields are little-endian.
 */
#include "tests/integration/PackageEntries.h"

#include <cstdint>

namespace mendora::test {

namespace {

// Builds the value from its last byte down, so the bytes 0x34 0x12 read with width 2 give 0x1234.
std::uint32_t le(const QByteArray& bytes, qsizetype at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

qsizetype CentralDirectoryStart(const QByteArray& zip) {
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    // The end record is at least 22 bytes long, and the directory offset sits at +16 within it.
    if (end < 0 || end + 22 > zip.size())
        return -1;
    return le(zip, end + 16, 4);
}

QList<PackageEntry> PackageEntries(const QByteArray& zip) {
    QList<PackageEntry> entries;
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    qsizetype at = CentralDirectoryStart(zip);
    if (at < 0)
        return entries;
    // The total entry count is at +10 of the end record.
    const int count = static_cast<int>(le(zip, end + 10, 2));
    for (int i = 0; i < count && at + 46 <= end; ++i) {
        PackageEntry entry;
        const qsizetype nameLength = le(zip, at + 28, 2);
        entry.name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        entry.headerOffset = le(zip, at + 42, 4);
        if (entry.headerOffset + 30 > zip.size())
            break;
        // Data begins after the 30-byte local header plus the local name and extra lengths at +26
        // and +28, which can differ from the directory's own.
        entry.dataOffset = entry.headerOffset + 30 + le(zip, entry.headerOffset + 26, 2) +
                           le(zip, entry.headerOffset + 28, 2);
        // The compressed size is at +20 of the directory header.
        entry.dataEnd = entry.dataOffset + le(zip, at + 20, 4);
        entries.append(entry);
        // The next header follows this one's name, extra field (+30) and comment (+32).
        at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    return entries;
}

} // namespace mendora::test
