#include "packagesalvage/CDocxRepairEngine.h"

#include "packagesalvage/PackageLog.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace mendora {

namespace {

constexpr std::int64_t kDescriptorSize = 16;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
constexpr std::uint16_t kDeflatedMethod = 8;

} // namespace

std::optional<StatedEntry> CDocxRepairEngine::wholeData(std::int64_t dataOffset,
                                                        const LocalHeaderRecord& record) {
    const std::int64_t size = m_input.m_handle.size();
    // Data that ends before the first recorded header after its start holds none, and the next
    // signature ends it where its records would.
    const auto header = std::lower_bound(m_localHeaders.begin(), m_localHeaders.end(), dataOffset);
    if (header == m_localHeaders.end() || dataOffset < 0)
        return std::nullopt;
    const auto holdsHeader = [&](std::int64_t length) { return *header < dataOffset + length; };
    const auto confirmed = [&](const StatedEntry& stated) {
        const std::int64_t length = stated.compressedSize;
        if (length <= 0 || length > size - dataOffset || !holdsHeader(length) ||
            length > m_confirmBudget)
            return false;
        m_confirmBudget -= length;
        return holdsStatedData(dataOffset, stated, record.method == kDeflatedMethod);
    };
    std::optional<StatedEntry> whole;
    if ((record.flags & kDescriptorFlag) == 0) {
        // The header states the data itself.
        const StatedEntry stated{record.crc, record.compressedSize, record.uncompressedSize};
        if (confirmed(stated))
            whole = stated;
    } else {
        // A descriptor follows the data it states: the first whose compressed size is its
        // distance from the data start is the entry's own, unless the data proves otherwise.
        for (auto it = std::upper_bound(m_descriptors.begin(), m_descriptors.end(), dataOffset);
             it != m_descriptors.end() && m_confirmBudget >= kDescriptorSize; ++it) {
            const std::int64_t distance = *it - dataOffset;
            if (distance > std::numeric_limits<std::uint32_t>::max())
                break;
            m_confirmBudget -= kDescriptorSize;
            unsigned char d[kDescriptorSize] = {};
            if (readInput(*it, d, kDescriptorSize) < 0)
                break;
            const StatedEntry stated{ReadLE32(d + 4), ReadLE32(d + 8), ReadLE32(d + 12)};
            if (stated.compressedSize != distance)
                continue;
            if (confirmed(stated))
                whole = stated;
            break;
        }
    }
    if (whole) {
        m_wholeDataEnd = dataOffset + whole->compressedSize;
        qCInfo(lcPackage) << "entry data at" << dataOffset << "holds local headers of its own:"
                          << "they are passed over as its bytes";
    }
    return whole;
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
