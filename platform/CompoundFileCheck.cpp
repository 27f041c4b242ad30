/*
 * Builds the FAT from the header's DIFAT and the DIFAT chain, follows the directory chain through
 * it and inspects every 128-byte entry. Each stream or root kept in regular sectors must have a
 * chain exactly as long as its size needs, and a WordDocument stream with bytes must appear.
 * CompoundBytes keeps a reference to the caller's bytes, so it must not outlive them. loadFat must
 * run before chain or holdsWhole, which look sectors up in the FAT it fills.
 */
#include "platform/CompoundFileCheck.h"

#include "platform/CompoundFileLayout.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace mendora::platform {

namespace {

using namespace cfb;

// The name as a directory entry holds it: UTF-16LE with its terminator.
const QByteArray kWordDocumentName("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0\0\0", 26);

class CompoundBytes {
public:
    // The first 512 bytes are the header; a 2048-byte file holds sectors 0 to 2, and a partial
    // last sector is not counted.
    explicit CompoundBytes(const QByteArray& bytes)
        : m_bytes(bytes), m_sectors((bytes.size() - kSector) / kSector) {}

    // Reads four bytes without a bounds check: callers pass header offsets or offsets inside a
    // sector that inFile accepted.
    std::int32_t at(qsizetype offset) const {
        return qFromLittleEndian<std::int32_t>(m_bytes.constData() + offset);
    }
    bool inFile(std::int64_t sector) const { return sector >= 0 && sector < m_sectors; }
    qsizetype offsetOf(std::int64_t sector) const { return (sector + 1) * kSector; }

    // The FAT from the header's DIFAT and the DIFAT chain; false when it names a sector outside
    // the file.
    bool loadFat() {
        std::vector<std::int32_t> fatSectors;
        for (int i = 0; i < kHeaderDifatEntries; ++i) {
            const std::int32_t s = at(kHeaderDifatOffset + 4 * i);
            // Negative entries are free or end marks and name no FAT sector.
            if (s >= 0)
                fatSectors.push_back(s);
        }
        std::unordered_set<std::int32_t> visited;
        for (std::int32_t d = at(kFirstDifatOffset); d >= 0;) {
            if (!inFile(d) || !visited.insert(d).second)
                return false;
            // The last of a DIFAT sector's 128 entries links to the next DIFAT sector.
            for (int i = 0; i < kEntriesPerSector - 1; ++i) {
                const std::int32_t s = at(offsetOf(d) + 4 * i);
                if (s >= 0)
                    fatSectors.push_back(s);
            }
            d = at(offsetOf(d) + 4 * (kEntriesPerSector - 1));
        }
        for (const std::int32_t s : fatSectors) {
            if (!inFile(s))
                return false;
            for (int i = 0; i < kEntriesPerSector; ++i)
                m_fat.push_back(at(offsetOf(s) + 4 * i));
        }
        return true;
    }

    // The sectors of the chain from start to its end; empty when it leaves the file, loops or
    // breaks.
    std::vector<std::int32_t> chain(std::int32_t start) const {
        std::vector<std::int32_t> sectors;
        std::vector<bool> visited(static_cast<size_t>(m_sectors), false);
        for (std::int32_t s = start; s != kEndOfChain;) {
            // The FAT may cover fewer sectors than the file holds; a sector beyond it, like a
            // revisited one, breaks the chain.
            if (!inFile(s) || s >= static_cast<std::int64_t>(m_fat.size()) ||
                visited[static_cast<size_t>(s)])
                return {};
            visited[static_cast<size_t>(s)] = true;
            sectors.push_back(s);
            s = m_fat[static_cast<size_t>(s)];
        }
        return sectors;
    }

    // A stream in regular sectors holds exactly as many whole sectors as its size needs.
    bool holdsWhole(std::int32_t start, std::uint32_t size) const {
        // A 4097-byte stream needs 9 sectors and a 4096-byte one 8; a zero-size stream needs no
        // chain at all.
        const auto needed = static_cast<size_t>((size + kSector - 1) / kSector);
        return needed == 0 || chain(start).size() == needed;
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    const QByteArray& m_bytes;
    std::int64_t m_sectors;
    std::vector<std::int32_t> m_fat;
};

} // namespace

bool IsWholeWordCompoundFile(const QByteArray& bytes) {
    if (bytes.size() < kSector ||
        !bytes.startsWith(QByteArray::fromRawData(kSignature, kSignatureSize)))
        return false;
    if (qFromLittleEndian<std::uint16_t>(bytes.constData() + kSectorShiftOffset) != kSectorShift)
        return true;
    CompoundBytes file(bytes);
    if (!file.loadFat())
        return false;
    // A broken directory chain yields no sectors, so no WordDocument entry is found and the check
    // fails.
    const std::vector<std::int32_t> directory = file.chain(file.at(kDirectoryStartOffset));
    bool wordDocument = false;
    for (const std::int32_t sector : directory) {
        for (qsizetype e = 0; e < kSector / kEntrySize; ++e) {
            const char* entry = bytes.constData() + file.offsetOf(sector) + e * kEntrySize;
            const auto type = static_cast<std::uint8_t>(entry[kTypeOffset]);
            const auto nameLength = qFromLittleEndian<std::uint16_t>(entry + kNameLengthOffset);
            const std::int32_t start = qFromLittleEndian<std::int32_t>(entry + kStartOffset);
            const std::uint32_t size = qFromLittleEndian<std::uint32_t>(entry + kSizeOffset);
            // The root's stream is the mini stream and lies in regular sectors at any size; other
            // streams below the cutoff live inside it and are not measured here.
            const bool regular = type == kRootType || size >= kMiniStreamCutoff;
            if ((type == kStreamType || type == kRootType) && regular &&
                !file.holdsWhole(start, size))
                return false;
            // The name length counts bytes with the terminator, so 26 matches only the whole name.
            if (type == kStreamType && size > 0 && nameLength == kWordDocumentName.size() &&
                std::memcmp(entry, kWordDocumentName.constData(), kWordDocumentName.size()) == 0)
                wordDocument = true;
        }
    }
    return wordDocument;
}

} // namespace mendora::platform
