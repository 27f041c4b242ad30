/*
 * Reads the package's central directory and uses it to place entries whose local headers were
 * lost. readPackageDirectory locates the directory from the last end record found in m_endRecords.
 * It keeps the central headers in m_centralHeaders that fall inside that directory and checks
 * their offsets against the sorted m_localHeaders. It then stores the entries in m_directory,
 * sorted by header offset. statedAt and insideStatedEntry binary-search that order.
 * salvageStatedEntry rebuilds a local header from an entry's directory record and hands its data
 * to the stored or deflated salvage.
 */
#include "packagesalvage/CDocxRepairEngine.h"

#include "packagesalvage/PackageLog.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>

namespace mendora {

namespace {

constexpr std::uint16_t kDeflatedMethod = 8;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
// A data descriptor without its optional signature: CRC-32 and the two sizes.
constexpr std::int64_t kUnsignedDescriptorSize = kDescriptorSize - kSignatureSize;

} // namespace

bool CDocxRepairEngine::findPackageDirectory(std::int64_t& directoryStart, std::int64_t& shift) {
    if (inputIsCut() || m_endRecords.empty())
        return false;
    unsigned char end[kEndRecordSize] = {};
    if (readInput(m_endRecords.back(), end, kEndRecordSize) != kEndRecordSize)
        return false;
    // The records count offsets from the archive's start, which data put before the package
    // moves.
    const std::int64_t directoryEnd = std::int64_t(ReadLE32(end + 16)) + ReadLE32(end + 12);
    shift = m_endRecords.back() - directoryEnd;
    directoryStart = std::int64_t(ReadLE32(end + 16)) + shift;
    return true;
}

void CDocxRepairEngine::readPackageDirectory() {
    m_directory.clear();
    std::int64_t directoryStart = 0;
    std::int64_t shift = 0;
    if (!findPackageDirectory(directoryStart, shift))
        return;
    const std::int64_t directoryEnd = m_endRecords.back();
    std::vector<StatedPlace> places;
    for (const std::int64_t offset : m_centralHeaders) {
        if (offset < directoryStart || offset >= directoryEnd)
            continue;
        unsigned char fixed[kCentralHeaderSize] = {};
        // A short read here ends the whole read, leaving m_directory empty as cleared above.
        if (readInput(offset, fixed, kCentralHeaderSize) != kCentralHeaderSize)
            return;
        StatedPlace place;
        place.record = ParseCentralHeader(fixed);
        place.headerOffset = std::int64_t(place.record.localOffset) + shift;
        // Kept entries are those whose shifted local header lies before the directory and whose
        // fields need no Zip64 values.
        if (NeedsZip64(place.record) || place.record.nameLength > kMaxEntryNameLength ||
            place.headerOffset < 0 || place.headerOffset >= directoryStart)
            continue;
        // The raw name bytes are kept; they are decoded and checked only when the entry is
        // salvaged.
        place.name = QByteArray(place.record.nameLength, '\0');
        if (readInput(offset + kCentralHeaderSize,
                      reinterpret_cast<unsigned char*>(place.name.data()),
                      place.record.nameLength) != place.record.nameLength)
            continue;
        places.push_back(std::move(place));
    }
    // A stable sort followed by unique keeps the first directory record for each header offset.
    std::stable_sort(places.begin(), places.end(), [](const StatedPlace& a, const StatedPlace& b) {
        return a.headerOffset < b.headerOffset;
    });
    places.erase(std::unique(places.begin(), places.end(),
                             [](const StatedPlace& a, const StatedPlace& b) {
                                 return a.headerOffset == b.headerOffset;
                             }),
                 places.end());
    std::size_t found = 0;
    for (const StatedPlace& place : places)
        found +=
            std::binary_search(m_localHeaders.begin(), m_localHeaders.end(), place.headerOffset);
    // A directory whose entries the input mostly does not hold where it says is no account of
    // this input (its offsets damaged, or the directory of another package).
    if (found == 0 || places.size() - found > found) {
        qCInfo(lcPackage) << "the package's directory states" << places.size() << "entries,"
                          << found << "of them where a local header stands: not taken";
        return;
    }
    const std::int64_t size = m_input.m_handle.size();
    for (std::size_t i = 0; i < places.size(); ++i) {
        StatedPlace& place = places[i];
        // The last entry's data must end before the directory itself.
        const std::int64_t next =
            i + 1 < places.size() ? places[i + 1].headerOffset : directoryStart;
        place.headerLost =
            !std::binary_search(m_localHeaders.begin(), m_localHeaders.end(), place.headerOffset);
        if (place.headerLost) {
            place.dataOffset = placeLostData(place, next);
        } else {
            unsigned char header[kLocalHeaderSize] = {};
            LocalHeaderRecord local;
            if (readInput(place.headerOffset, header, kLocalHeaderSize) != kLocalHeaderSize)
                continue;
            // The name-length limit is not consulted here, because the local header's own lengths
            // place the data.
            ParseLocalHeader(header, local);
            place.dataOffset =
                place.headerOffset + kLocalHeaderSize + local.nameLength + local.extraLength;
        }
        // The -1 that placeLostData returns never exceeds a non-negative headerOffset, so an
        // unplaced entry gets extentHolds false.
        place.extentHolds = place.dataOffset > place.headerOffset && place.dataEnd() <= next &&
                            place.dataEnd() <= size;
    }
    m_directory = std::move(places);
}

std::int64_t CDocxRepairEngine::placeLostData(const StatedPlace& place, std::int64_t nextHeader) {
    const DirectoryRecord& r = place.record;
    const std::int64_t length = r.stated.compressedSize;
    // least is the earliest possible data start, that is, a header with the name and no extra
    // field.
    const std::int64_t least = place.headerOffset + kLocalHeaderSize + r.nameLength;
    std::vector<std::int64_t> candidates;
    // Right before the next entry, or before the descriptor that ends this one.
    if ((r.flags & kDescriptorFlag) == 0) {
        // Without a descriptor the data ends right at the next header. With nextHeader 5000 and
        // length 1200 the candidate is 3800.
        candidates.push_back(nextHeader - length);
    } else {
        unsigned char signature[kSignatureSize] = {};
        if (readInput(nextHeader - kDescriptorSize, signature, kSignatureSize) == kSignatureSize &&
            ReadLE32(signature) == 0x08074B50)
            candidates.push_back(nextHeader - kDescriptorSize - length);
        // The descriptor's signature is optional, so the unsigned layout is always tried as well.
        candidates.push_back(nextHeader - kUnsignedDescriptorSize - length);
    }
    // After a header whose extra field is as long as the directory's.
    candidates.push_back(least + r.extraLength);
    // A candidate must start no earlier than least, and the data must fit before the next header.
    std::erase_if(candidates, [&](std::int64_t c) { return c < least || c + length > nextHeader; });
    if (candidates.empty())
        return -1;
    for (const std::int64_t c : candidates) {
        // m_confirmBudget limits the total bytes checked across all calls. Once it runs short, the
        // remaining candidates go unchecked.
        if (length > m_confirmBudget)
            break;
        m_confirmBudget -= length;
        if (holdsStatedData(c, r.stated, r.method == kDeflatedMethod))
            return c;
    }
    // With no candidate confirmed, the first one remaining is taken, in the order the candidates
    // were pushed.
    return candidates.front();
}

const CDocxRepairEngine::StatedPlace* CDocxRepairEngine::statedAt(std::int64_t dataOffset) const {
    // The entry whose header is the last one before the data: headers come before their data.
    const auto after = std::lower_bound(
        m_directory.begin(), m_directory.end(), dataOffset,
        [](const StatedPlace& place, std::int64_t offset) { return place.headerOffset < offset; });
    if (after == m_directory.begin())
        return nullptr;
    const StatedPlace& place = *(after - 1);
    return place.dataOffset == dataOffset ? &place : nullptr;
}

bool CDocxRepairEngine::insideStatedEntry(std::int64_t headerOffset) const {
    const auto after = std::lower_bound(
        m_directory.begin(), m_directory.end(), headerOffset,
        [](const StatedPlace& place, std::int64_t offset) { return place.headerOffset < offset; });
    // A stated header is an entry's own start, not something inside another entry.
    if (after != m_directory.end() && after->headerOffset == headerOffset)
        return false;
    if (after == m_directory.begin())
        return false;
    const StatedPlace& place = *(after - 1);
    // This covers a signature found within the data of an entry whose extent holds.
    return place.extentHolds && headerOffset < place.dataEnd();
}

bool CDocxRepairEngine::salvageStatedEntry(const QString& folder, const StatedPlace& place) {
    // What is left of the header is the package's structure, its name among it.
    m_explained.Add(place.headerOffset, place.dataOffset);
    const QString name = platform::FromAnsi(place.name.constData(),
                                            qstrnlen(place.name.constData(), place.name.size()));
    if (!IsContainedEntryName(name))
        return false;
    qCInfo(lcPackage) << "entry" << name << "at" << place.headerOffset
                      << "lost its local header: salvaged as the package's directory states it";
    const DirectoryRecord& r = place.record;
    LocalHeaderRecord record;
    record.signature = kLocalHeaderSignature;
    record.versionNeeded = r.versionNeeded;
    record.flags = r.flags;
    record.method = r.method;
    record.time = r.time;
    record.date = r.date;
    record.crc = r.stated.crc;
    record.compressedSize = r.stated.compressedSize;
    record.uncompressedSize = r.stated.uncompressedSize;
    record.nameLength = r.nameLength;
    // The lost extra field is not rebuilt, and the data is reached through place.dataOffset
    // instead.
    record.extraLength = 0;
    if (record.method == kDeflatedMethod)
        return SalvageDeflatedEntry(name, place.dataOffset, record, folder);
    return SalvageStoredEntry(name, place.dataOffset, record, folder);
}

} // namespace mendora
