#include "tests/support/CfbBuilder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace mendora::test {

namespace {
constexpr int kSector = 512;
constexpr int kEntry = 128;
constexpr std::int32_t kEnd = -2;
constexpr std::int32_t kFree = -1;
constexpr std::int32_t kFatSector = -3;

void put32(QByteArray& b, int at, std::int32_t v) {
    qToLittleEndian<std::int32_t>(v, b.data() + at);
}
void put16(QByteArray& b, int at, std::uint16_t v) {
    qToLittleEndian<std::uint16_t>(v, b.data() + at);
}
} // namespace

CfbBuilder::CfbBuilder() {
    m_entries.push_back({QStringLiteral("Root Entry"), 5, kEnd, 0, -1});
}

std::int32_t CfbBuilder::addChain(const QByteArray& bytes) {
    const auto first = static_cast<std::int32_t>(m_sectors.size());
    const int count = std::max<int>(1, static_cast<int>((bytes.size() + kSector - 1) / kSector));
    for (int i = 0; i < count; ++i) {
        QByteArray sector = bytes.mid(i * kSector, kSector);
        sector.append(QByteArray(kSector - sector.size(), '\0'));
        m_sectors.push_back(sector);
        m_fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
    }
    return first;
}

void CfbBuilder::addEntry(const CfbEntry& entry) {
    m_entries.push_back(entry);
}

QByteArray CfbBuilder::entryBytes(const CfbEntry& entry) {
    QByteArray b(kEntry, '\0');
    const QString name = entry.name.left(32);
    for (int i = 0; i < name.size(); ++i)
        put16(b, 2 * i, name.at(i).unicode());
    const int length = entry.nameLength >= 0
                           ? entry.nameLength
                           : static_cast<int>(std::min<qsizetype>(name.size() + 1, 32) * 2);
    put16(b, 64, static_cast<std::uint16_t>(length));
    b[66] = static_cast<char>(entry.type);
    b[67] = 1; // black
    put32(b, 68, kFree);
    put32(b, 72, kFree);
    put32(b, 76, kFree);
    put32(b, 116, entry.start);
    put32(b, 120, static_cast<std::int32_t>(entry.size));
    return b;
}

int CfbBuilder::fatSectorCount() const {
    const int data = static_cast<int>(std::max<size_t>(m_sectors.size(), 1));
    const int dir = static_cast<int>((m_entries.size() * kEntry + kSector - 1) / kSector);
    int fat = 1;
    while ((data + dir + fat) > fat * (kSector / 4))
        ++fat;
    return fat;
}

std::int64_t CfbBuilder::directoryOffset() const {
    const int data = static_cast<int>(std::max<size_t>(m_sectors.size(), 1));
    return static_cast<std::int64_t>(data + fatSectorCount() + 1) * kSector;
}

QByteArray CfbBuilder::build() const {
    std::vector<QByteArray> sectors = m_sectors;
    std::vector<std::int32_t> fat = m_fat;
    if (sectors.empty()) {
        // The directory must not start at sector 0, which the engine never takes as one.
        sectors.push_back(QByteArray(kSector, '\0'));
        fat.push_back(kEnd);
    }
    const int fatCount = fatSectorCount();
    const auto fatStart = static_cast<std::int32_t>(sectors.size());
    for (int i = 0; i < fatCount; ++i) {
        sectors.push_back(QByteArray());
        fat.push_back(kFatSector);
    }
    QByteArray directory;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        QByteArray entry = entryBytes(m_entries[i]);
        // A chain of right siblings under the root is a tree every reader can walk.
        if (i == 0 && m_entries.size() > 1)
            put32(entry, 76, 1);
        if (i > 0 && i + 1 < m_entries.size())
            put32(entry, 72, static_cast<std::int32_t>(i + 1));
        directory.append(entry);
    }
    directory.append(QByteArray((kSector - directory.size() % kSector) % kSector, '\0'));
    const auto dirStart = static_cast<std::int32_t>(sectors.size());
    const int dirCount = static_cast<int>(directory.size() / kSector);
    for (int i = 0; i < dirCount; ++i) {
        sectors.push_back(directory.mid(i * kSector, kSector));
        fat.push_back(i + 1 < dirCount ? dirStart + i + 1 : kEnd);
    }
    fat.resize(static_cast<size_t>(fatCount) * (kSector / 4), kFree);
    for (int i = 0; i < fatCount; ++i) {
        QByteArray fatSector(kSector, '\0');
        for (int k = 0; k < kSector / 4; ++k)
            put32(fatSector, 4 * k, fat[static_cast<size_t>(i * (kSector / 4) + k)]);
        sectors[static_cast<size_t>(fatStart + i)] = fatSector;
    }

    QByteArray header(kSector, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, sizeof signature);
    put16(header, 24, 0x3E);
    put16(header, 26, 3);
    put16(header, 28, 0xFFFE);
    put16(header, 30, 9);
    put16(header, 32, 6);
    put32(header, 44, fatCount);
    put32(header, 48, dirStart);
    put32(header, 56, 4096);
    put32(header, 60, kEnd);
    put32(header, 68, kEnd);
    for (int i = 0; i < 109; ++i)
        put32(header, 76 + 4 * i, i < fatCount ? fatStart + i : kFree);

    QByteArray file = header;
    for (const QByteArray& s : sectors)
        file.append(s);
    return file;
}

} // namespace mendora::test
