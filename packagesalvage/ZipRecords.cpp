#include "packagesalvage/ZipRecords.h"

#include "packagesalvage/LocalHeader.h"

namespace mendora {

namespace {

constexpr std::uint16_t kDeflatedMethod = 8;
// Deflate never makes data much longer than it was: stored blocks cost 5 bytes per block of up
// to 64 KB. This leaves room for any writer's block sizes and the end of the stream.
constexpr std::uint32_t kDeflateGrowthShift = 7;
constexpr std::uint32_t kDeflateOverhead = 64;

} // namespace

bool IsRecordSignature(const unsigned char* bytes) {
    if (bytes[0] != 'P' || bytes[1] != 'K')
        return false;
    const unsigned char a = bytes[2];
    const unsigned char b = bytes[3];
    return (a == 3 && b == 4) || (a == 7 && b == 8) || (a == 1 && b == 2) || (a == 5 && b == 6) ||
           (a == 6 && b == 6);
}

bool StatesPlausibleSizes(const StatedEntry& stated, std::uint16_t method) {
    if (stated.compressedSize == 0)
        return false;
    if (method == kStoredMethod)
        return stated.compressedSize == stated.uncompressedSize;
    if (method != kDeflatedMethod || stated.uncompressedSize == 0)
        return false;
    const std::uint64_t most = std::uint64_t(stated.uncompressedSize) +
                               (stated.uncompressedSize >> kDeflateGrowthShift) + kDeflateOverhead;
    return stated.compressedSize <= most;
}

DirectoryRecord ParseCentralHeader(const unsigned char* fixed) {
    DirectoryRecord record;
    record.versionNeeded = ReadLE16(fixed + 6);
    record.flags = ReadLE16(fixed + 8);
    record.method = ReadLE16(fixed + 10);
    record.time = ReadLE16(fixed + 12);
    record.date = ReadLE16(fixed + 14);
    record.stated = StatedEntry{ReadLE32(fixed + 16), ReadLE32(fixed + 20), ReadLE32(fixed + 24)};
    record.nameLength = ReadLE16(fixed + 28);
    record.extraLength = ReadLE16(fixed + 30);
    record.localOffset = ReadLE32(fixed + 42);
    return record;
}

bool NeedsZip64(const DirectoryRecord& record) {
    constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
    return record.stated.compressedSize == kZip64Marker ||
           record.stated.uncompressedSize == kZip64Marker || record.localOffset == kZip64Marker;
}

std::int64_t CentralHeaderLength(const unsigned char* fixed) {
    return kCentralHeaderSize + ReadLE16(fixed + 28) + ReadLE16(fixed + 30) + ReadLE16(fixed + 32);
}

bool IsClosingEndRecord(const unsigned char* record, std::int64_t recordOffset,
                        std::int64_t inputSize, bool directoryBefore) {
    // An empty package has no directory; bytes put before a package move the offsets it states,
    // so only the directory's size says where it begins.
    return recordOffset + kEndRecordSize + ReadLE16(record + 20) == inputSize &&
           (directoryBefore || StatedDirectorySize(record) == 0);
}

} // namespace mendora
