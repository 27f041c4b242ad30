#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace mendora::test {

// Builds a small compound file with 512-byte sectors for tests: a header, then sector n at file
// offset (n + 1) * 512. Only what a test sets is written; sectors that nobody sets are zeros.
// The header starts as a plausible one (signature, version 3, 512-byte sectors, every header
// DIFAT entry free, no DIFAT chain, no directory), so damaged files are made by setting the one
// field or sector that carries the defect.
//
//   CfbBuilder cfb;
//   cfb.setHeaderDifat(0, 1);                    // FAT in sector 1
//   cfb.setEntries(1, {-3, 2, -2});              // sector 1 is the FAT; chain 1 -> 2 -> end
//   cfb.setSector(2, QByteArray(512, 'a'));
//   QByteArray bytes = cfb.build();
class CfbBuilder {
public:
    static constexpr int kSectorSize = 512;
    static constexpr std::int32_t kFree = -1;
    static constexpr std::int32_t kEndOfChain = -2;
    static constexpr std::int32_t kFatSector = -3;
    static constexpr std::int32_t kDifatSector = -4;

    CfbBuilder();

    // Any 32-bit header field at a byte offset below 512 (little-endian).
    CfbBuilder& setHeader32(int offset, std::int32_t value);
    // Header offset 48.
    CfbBuilder& setDirectoryStart(std::int32_t sector);
    // Header offset 68 (DIFAT chain start; -2 when there is none).
    CfbBuilder& setFirstDifatSector(std::int32_t sector);
    // Header DIFAT entry 0..108, at offset 76 + 4 * index.
    CfbBuilder& setHeaderDifat(int index, std::int32_t fatSector);

    // Raw content of a sector: up to 512 bytes, the rest zeros.
    CfbBuilder& setSector(std::int32_t sector, const QByteArray& bytes);
    // A sector of 128 32-bit entries (a FAT or DIFAT sector): the given ones first, the rest
    // `fill`. For a DIFAT sector, entry 127 is the next DIFAT sector.
    CfbBuilder& setEntries(std::int32_t sector, const std::vector<std::int32_t>& entries,
                           std::int32_t fill = kFree);
    // Directory entry `index` (0..3) of a directory sector: name in UTF-16LE with its length in
    // bytes (terminator included) at 64, object type at 66 (2 = stream, 5 = root), start sector
    // at 116, stream size at 120. Sibling and child ids are set to none (-1).
    CfbBuilder& setDirectoryEntry(std::int32_t sector, int index, const QString& name,
                                  std::uint8_t type, std::int32_t startSector,
                                  std::uint32_t size = 0);

    // The right sibling (offset 72) and child (offset 76) of directory entry `index`, so that a
    // reader that walks the directory's tree finds the entries.
    CfbBuilder& setDirectoryLinks(std::int32_t sector, int index, std::int32_t rightSibling,
                                  std::int32_t child);

    // Header and sectors 0 up to the highest one set, 512 bytes each.
    QByteArray build() const;

    // Offset of a sector in the built file.
    static std::int64_t offsetOf(std::int32_t sector) {
        return (static_cast<std::int64_t>(sector) + 1) * kSectorSize;
    }

private:
    QByteArray& sector(std::int32_t n);

    QByteArray m_header;
    std::map<std::int32_t, QByteArray> m_sectors;
};

} // namespace mendora::test
