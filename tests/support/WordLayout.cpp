/*
 * Rebuilds a compound file holding just the named streams, in a Word-like layout. Each stream's
 * sectors are placed one after another from sector 0 and chained in a FAT built alongside; then
 * come one FAT sector and the directory sectors. The directory is a root entry followed by one
 * entry per stream, linked as a right-sibling chain. The header is then pointed at the FAT and the
 * directory.
 */
#include "tests/support/WordLayout.h"

#include "tests/support/CfbBuilder.h"
#include "tests/support/CompoundReader.h"

#include <vector>

namespace mendora::test {

namespace {
constexpr qsizetype kMiniStreamCutoff = 4096;
constexpr int kEntriesPerSector = 4;
constexpr int kFatEntries = CfbBuilder::kSectorSize / 4;
constexpr std::uint8_t kStream = 2;
constexpr std::uint8_t kRoot = 5;
} // namespace

QByteArray LaidOutAsWord(const QString& compoundPath, const QStringList& streams) {
    const CompoundContent content = ReadCompound(compoundPath);
    if (!content.valid)
        return {};
    CfbBuilder cfb;
    std::vector<std::int32_t> fat;
    struct Placed {
        QString name;
        std::int32_t start;
        std::uint32_t size;
    };
    std::vector<Placed> placed;
    for (const QString& name : streams) {
        const auto it = content.streams.find(name);
        if (it == content.streams.end())
            return {};
        QByteArray data = it->second;
        // Padding to the cutoff keeps every stream out of the mini stream: a 100-byte stream
        // becomes 4096 bytes.
        if (data.size() < kMiniStreamCutoff)
            data.append(QByteArray(kMiniStreamCutoff - data.size(), '\0'));
        const auto first = static_cast<std::int32_t>(fat.size());
        // Ceiling division, so a partly filled last sector still gets a sector of its own.
        const auto count = static_cast<std::int32_t>((data.size() + CfbBuilder::kSectorSize - 1) /
                                                     CfbBuilder::kSectorSize);
        for (std::int32_t i = 0; i < count; ++i) {
            cfb.setSector(first + i,
                          data.mid(i * CfbBuilder::kSectorSize, CfbBuilder::kSectorSize));
            fat.push_back(i + 1 < count ? first + i + 1 : CfbBuilder::kEndOfChain);
        }
        placed.push_back({name, first, static_cast<std::uint32_t>(data.size())});
    }
    const auto fatSector = static_cast<std::int32_t>(fat.size());
    // The FAT sector marks itself as a FAT sector in its own table.
    fat.push_back(CfbBuilder::kFatSector);
    const auto directory = static_cast<std::int32_t>(fat.size());
    const int entries = static_cast<int>(placed.size()) + 1;
    // With four entries per sector, the root plus three streams fill one directory sector, and a
    // fourth stream needs a second.
    const int directorySectors = (entries + kEntriesPerSector - 1) / kEntriesPerSector;
    for (int i = 0; i < directorySectors; ++i)
        fat.push_back(i + 1 < directorySectors ? directory + i + 1 : CfbBuilder::kEndOfChain);
    // Only one FAT sector is written, so a table longer than one sector can hold gives an empty
    // result.
    if (fat.size() > static_cast<size_t>(kFatEntries))
        return {};
    // The root's child is the first stream; each stream's right sibling is the next.
    cfb.setDirectoryEntry(directory, 0, QStringLiteral("Root Entry"), kRoot,
                          CfbBuilder::kEndOfChain)
        .setDirectoryLinks(directory, 0, -1, 1);
    for (int i = 0; i < static_cast<int>(placed.size()); ++i) {
        const int id = i + 1;
        // Entry 5 lands in the second directory sector, in slot 1.
        const std::int32_t sector = directory + id / kEntriesPerSector;
        cfb.setDirectoryEntry(sector, id % kEntriesPerSector, placed[i].name, kStream,
                              placed[i].start, placed[i].size)
            .setDirectoryLinks(sector, id % kEntriesPerSector, id + 1 < entries ? id + 1 : -1, -1);
    }
    cfb.setEntries(fatSector, fat).setHeaderDifat(0, fatSector).setDirectoryStart(directory);
    cfb.setHeader32(44, 1); // one FAT sector
    return cfb.build();
}

} // namespace mendora::test
