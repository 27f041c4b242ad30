/*
 * Assembles compound-file bytes in memory: a 512-byte header set up in the constructor and a map
 * of 512-byte sectors keyed by number. Each setter reaches its sector through sector(), which
 * creates zeros on first use, and returns the builder for chaining. A later call on the same field
 * or sector overwrites an earlier one, and build() only concatenates.
 */
#include "tests/support/CfbBuilder.h"

#include <QtEndian>

namespace mendora::test {

namespace {

// No bounds check here; each caller keeps offset + 4 within the array.
void put32(QByteArray& bytes, int offset, std::int32_t value) {
    qToLittleEndian<std::int32_t>(value, bytes.data() + offset);
}

void put16(QByteArray& bytes, int offset, std::uint16_t value) {
    qToLittleEndian<std::uint16_t>(value, bytes.data() + offset);
}

} // namespace

CfbBuilder::CfbBuilder() : m_header(kSectorSize, '\0') {
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i)
        m_header[i] = static_cast<char>(signature[i]);
    put16(m_header, 24, 0x003E); // minor version
    put16(m_header, 26, 0x0003); // major version 3: 512-byte sectors
    put16(m_header, 28, 0xFFFE); // byte order
    // Shift 9 gives 2^9 = 512-byte sectors, and mini shift 6 gives 64-byte mini sectors.
    put16(m_header, 30, 9);      // sector shift
    put16(m_header, 32, 6);      // mini sector shift
    // Directory start, first mini FAT sector and first DIFAT sector all begin as end of chain.
    put32(m_header, 48, kEndOfChain);
    put32(m_header, 56, 4096); // mini stream cutoff
    put32(m_header, 60, kEndOfChain);
    put32(m_header, 68, kEndOfChain);
    for (int i = 0; i < 109; ++i)
        put32(m_header, 76 + 4 * i, kFree);
}

CfbBuilder& CfbBuilder::setHeader32(int offset, std::int32_t value) {
    if (offset >= 0 && offset + 4 <= kSectorSize)
        put32(m_header, offset, value);
    return *this;
}

CfbBuilder& CfbBuilder::setDirectoryStart(std::int32_t sector) {
    return setHeader32(48, sector);
}

CfbBuilder& CfbBuilder::setFirstDifatSector(std::int32_t sector) {
    return setHeader32(68, sector);
}

CfbBuilder& CfbBuilder::setHeaderDifat(int index, std::int32_t fatSector) {
    if (index >= 0 && index < 109)
        put32(m_header, 76 + 4 * index, fatSector);
    return *this;
}

QByteArray& CfbBuilder::sector(std::int32_t n) {
    // operator[] inserts an empty array for a new n, which the size check turns into 512 zeros.
    QByteArray& s = m_sectors[n];
    if (s.size() != kSectorSize)
        s = QByteArray(kSectorSize, '\0');
    return s;
}

CfbBuilder& CfbBuilder::setSector(std::int32_t n, const QByteArray& bytes) {
    QByteArray& s = sector(n);
    s.fill('\0');
    // Longer input is cut to 512 bytes; shorter input keeps zeros after it.
    s.replace(0, std::min<qsizetype>(bytes.size(), kSectorSize), bytes.left(kSectorSize));
    return *this;
}

CfbBuilder& CfbBuilder::setEntries(std::int32_t n, const std::vector<std::int32_t>& entries,
                                   std::int32_t fill) {
    QByteArray& s = sector(n);
    // With {-3, 2, -2}, entries 0..2 take those values and entries 3..127 take fill.
    for (int i = 0; i < kSectorSize / 4; ++i)
        put32(s, 4 * i, i < static_cast<int>(entries.size()) ? entries[i] : fill);
    return *this;
}

CfbBuilder& CfbBuilder::setDirectoryEntry(std::int32_t n, int index, const QString& name,
                                          std::uint8_t type, std::int32_t startSector,
                                          std::uint32_t size) {
    if (index < 0 || index > 3)
        return *this;
    QByteArray& s = sector(n);
    const int base = index * 128;
    s.replace(base, 128, QByteArray(128, '\0'));
    // 31 units leave room for the terminator in the 64-byte name field; a 4-character name stores
    // the length (4 + 1) * 2 = 10.
    const QString shortName = name.left(31);
    for (int i = 0; i < shortName.size(); ++i)
        put16(s, base + 2 * i, shortName.at(i).unicode());
    put16(s, base + 64, static_cast<std::uint16_t>((shortName.size() + 1) * 2));
    s[base + 66] = static_cast<char>(type);
    s[base + 67] = 1; // black
    put32(s, base + 68, -1);
    put32(s, base + 72, -1);
    put32(s, base + 76, -1);
    put32(s, base + 116, startSector);
    put32(s, base + 120, static_cast<std::int32_t>(size));
    return *this;
}

CfbBuilder& CfbBuilder::setDirectoryLinks(std::int32_t n, int index, std::int32_t rightSibling,
                                          std::int32_t child) {
    if (index < 0 || index > 3)
        return *this;
    QByteArray& s = sector(n);
    put32(s, index * 128 + 72, rightSibling);
    put32(s, index * 128 + 76, child);
    return *this;
}

QByteArray CfbBuilder::build() const {
    QByteArray out = m_header;
    if (m_sectors.empty())
        return out;
    // Gaps below the highest key come out as zeros: setting only sectors 1 and 3 yields 512 + 4 *
    // 512 = 2560 bytes.
    const std::int32_t last = m_sectors.rbegin()->first;
    for (std::int32_t n = 0; n <= last; ++n) {
        const auto it = m_sectors.find(n);
        out += it != m_sectors.end() ? it->second : QByteArray(kSectorSize, '\0');
    }
    return out;
}

} // namespace mendora::test
