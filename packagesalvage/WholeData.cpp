#include "packagesalvage/CDocxRepairEngine.h"

#include "packagesalvage/PackageLog.h"
#include "packagesalvage/ZipRecords.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace mendora {

namespace {

constexpr std::uint16_t kDeflatedMethod = 8;

} // namespace

std::optional<StatedEntry> CDocxRepairEngine::wholeData(std::int64_t dataOffset,
                                                        const LocalHeaderRecord& record) {
    const std::int64_t size = m_input.m_handle.size();
    const auto header = std::lower_bound(m_localHeaders.begin(), m_localHeaders.end(), dataOffset);
    const auto holdsHeader = [&](std::int64_t length) {
        return header != m_localHeaders.end() && *header < dataOffset + length;
    };
    // The package's own directory states the entry's extent: the data is exactly as long as the
    // directory says, whatever its local header says or whether it survived, and the local
    // headers inside it are bytes of that data.
    if (const StatedPlace* stated = statedAt(dataOffset); stated && stated->extentHolds) {
        if (holdsHeader(stated->record.stated.compressedSize)) {
            m_wholeDataEnd = stated->dataEnd();
            qCInfo(lcPackage) << "entry data at" << dataOffset
                              << "holds local headers that the package's directory states as its"
                              << "bytes";
        }
        return stated->record.stated;
    }
    // Data that ends before the first recorded header after its start holds none, and the next
    // signature ends it where its records would.
    if (header == m_localHeaders.end() || dataOffset < 0)
        return std::nullopt;
    // A record whose stated end lands where the next record begins, or past the end of an input
    // that was cut, states the entry's real extent: a header inside it is a byte of the entry
    // (a package stored in it), whether damage left the data confirmed or not. Elsewhere only
    // the data itself, decoded and summed, can say so.
    const auto taken = [&](const StatedEntry& stated) {
        const std::int64_t length = stated.compressedSize;
        if (length <= 0 || !holdsHeader(length))
            return false;
        const std::int64_t end = dataOffset + length;
        if (end < size ? startsRecordAt(end)
                       : StatesPlausibleSizes(stated, record.method) && inputIsCut())
            return true;
        // Unconfirmed, the extent still claims its bytes: a header found there adds a part but
        // never replaces one.
        m_claimedEnd = std::max(m_claimedEnd, std::min(end, size));
        if (length > size - dataOffset || length > m_confirmBudget)
            return false;
        m_confirmBudget -= length;
        return holdsStatedData(dataOffset, stated, record.method == kDeflatedMethod);
    };
    std::optional<StatedEntry> whole;
    if ((record.flags & kDescriptorFlag) == 0) {
        // The header states the data itself.
        const StatedEntry stated{record.crc, record.compressedSize, record.uncompressedSize};
        const StatedEntry otherSize{record.crc, record.uncompressedSize, record.uncompressedSize};
        if (taken(stated))
            whole = stated;
        // Stored data is as long as it was: where one size field was damaged, the other states
        // the extent.
        else if (record.method == kStoredMethod &&
                 otherSize.compressedSize != stated.compressedSize && taken(otherSize))
            whole = otherSize;
    } else {
        // A descriptor follows the data it states: the first whose compressed size is its
        // distance from the data start is the entry's own.
        for (auto it = std::upper_bound(m_descriptors.begin(), m_descriptors.end(), dataOffset);
             it != m_descriptors.end() && m_confirmBudget >= kDescriptorSize; ++it) {
            const std::int64_t distance = *it - dataOffset;
            if (distance > std::numeric_limits<std::uint32_t>::max())
                break;
            m_confirmBudget -= kDescriptorSize;
            unsigned char d[kDescriptorSize] = {};
            if (readInput(*it, d, kDescriptorSize) < 0)
                break;
            StatedEntry stated{ReadLE32(d + 4), ReadLE32(d + 8), ReadLE32(d + 12)};
            // A descriptor whose size field the cut took states no length: its CRC-32 says
            // whether it ends this entry.
            if (*it + kDescriptorSize - kSignatureSize > size) {
                stated.compressedSize = static_cast<std::uint32_t>(distance);
                if (distance <= m_confirmBudget) {
                    m_confirmBudget -= distance;
                    if (holdsStatedData(dataOffset, stated, record.method == kDeflatedMethod))
                        whole = stated;
                }
                break;
            }
            if (stated.compressedSize != distance)
                continue;
            if (taken(stated))
                whole = stated;
            break;
        }
        // No descriptor ends the entry in an input that was cut inside it: a local header closer
        // to the data's start than a descriptor's length is no next entry but a byte of this one
        // (a package stored in it), and the data runs to the end of the input.
        const std::int64_t rest = size - dataOffset;
        if (!whole && inputIsCut() && *header - dataOffset < kDescriptorSize - kSignatureSize &&
            rest <= std::numeric_limits<std::uint32_t>::max())
            whole = StatedEntry{0, static_cast<std::uint32_t>(rest), 0};
    }
    if (whole) {
        m_wholeDataEnd = dataOffset + whole->compressedSize;
        qCInfo(lcPackage) << "entry data at" << dataOffset << "holds local headers of its own:"
                          << "they are passed over as its bytes";
    }
    return whole;
}

bool CDocxRepairEngine::startsRecordAt(std::int64_t offset) {
    unsigned char signature[kSignatureSize] = {};
    return readInput(offset, signature, kSignatureSize) == kSignatureSize &&
           IsRecordSignature(signature);
}

bool CDocxRepairEngine::inputIsCut() {
    if (m_inputCut)
        return *m_inputCut;
    // The package's own end record, when the input has it, closes the input: it is no more than
    // its fixed bytes and the longest comment away from the end.
    const std::int64_t size = m_input.m_handle.size();
    constexpr std::int64_t kMaxComment = 0xFFFF;
    constexpr std::int64_t kZip64LocatorSize = 20;
    const std::int64_t tailStart =
        std::max<std::int64_t>(0, size - kEndRecordSize - kMaxComment - kZip64LocatorSize);
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - tailStart));
    bool cut = true;
    if (readInput(tailStart, tail.data(), size - tailStart) == size - tailStart) {
        for (std::int64_t i = size - tailStart - kEndRecordSize; i >= 0 && cut; --i) {
            const unsigned char* p = tail.data() + i;
            if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6)
                continue;
            const bool locator = i >= kZip64LocatorSize && p[-kZip64LocatorSize] == 'P' &&
                                 p[1 - kZip64LocatorSize] == 'K' && p[2 - kZip64LocatorSize] == 6 &&
                                 p[3 - kZip64LocatorSize] == 7;
            const std::int64_t directory = tailStart + i - StatedDirectorySize(p);
            unsigned char head[kSignatureSize] = {};
            const bool directoryBefore =
                locator ||
                (directory >= 0 && readInput(directory, head, kSignatureSize) == kSignatureSize &&
                 head[0] == 'P' && head[1] == 'K' && head[2] == 1 && head[3] == 2);
            cut = !IsClosingEndRecord(p, tailStart + i, size, directoryBefore);
        }
    }
    m_inputCut = cut;
    return cut;
}

bool CDocxRepairEngine::holdsStatedData(std::int64_t dataOffset, const StatedEntry& stated,
                                        bool deflated) {
    const std::int64_t length = stated.compressedSize;
    auto crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    const auto add = [&crc](const unsigned char* data, std::int64_t len) {
        crc = static_cast<std::uint32_t>(crc32_z(crc, data, static_cast<z_size_t>(len)));
        return true;
    };
    if (!deflated)
        return readRange(dataOffset, length, add) == length && ConfirmsStatedData(stated, crc);
    if (!m_inflater)
        m_inflater = std::make_unique<TolerantInflater>();
    const TolerantInflater::Source source = [&](std::int64_t offset, unsigned char* buf,
                                                std::int64_t len) {
        return readInput(dataOffset + offset, buf, len);
    };
    const TolerantInflater::End end = m_inflater->Inflate(source, length, add);
    return end == TolerantInflater::End::StreamEnd && ConfirmsStatedData(stated, crc);
}

} // namespace mendora
