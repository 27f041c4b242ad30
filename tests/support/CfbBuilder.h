#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace mendora::test {

// One 128-byte directory entry as written, damaged values included.
struct CfbEntry {
    QString name;
    unsigned char type = 2;  // 1 storage, 2 stream, 5 root
    std::int32_t start = -2; // first sector
    std::uint32_t size = 0;  // stream size field
    int nameLength = -1;     // bytes, terminator included; -1 takes it from the name
};

// Builds a small compound file with 512-byte sectors for the engine, which follows every stream
// through the FAT: data chains first (so sector 0 is data), then the FAT, then the directory,
// so that cutting the file's end cuts only the directory. Small streams are not put into a mini
// stream, so other readers would see their sizes wrong.
class CfbBuilder {
public:
    // Starts with a "Root Entry" as entry 0.
    CfbBuilder();

    // Appends the bytes as a chain of whole sectors (zero-padded) that ends in -2; returns its
    // first sector.
    std::int32_t addChain(const QByteArray& bytes);
    void addEntry(const CfbEntry& entry);
    std::vector<CfbEntry>& entries() { return m_entries; }

    QByteArray build() const;
    // The file offset of the first directory sector in what build() gives.
    std::int64_t directoryOffset() const;

    static QByteArray entryBytes(const CfbEntry& entry);

private:
    int fatSectorCount() const;

    std::vector<QByteArray> m_sectors;
    std::vector<std::int32_t> m_fat;
    std::vector<CfbEntry> m_entries;
};

} // namespace mendora::test
