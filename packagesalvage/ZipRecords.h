#pragma once

#include "packagesalvage/EntryEvidence.h"
#include "packagesalvage/LocalHeader.h"

#include <cstdint>

namespace mendora {

constexpr std::int64_t kDescriptorSize = 16;
constexpr std::int64_t kCentralHeaderSize = 46;
constexpr std::int64_t kEndRecordSize = 22;
constexpr std::uint16_t kStoredMethod = 0;
// Flag bit 3: the CRC and sizes follow the data in a descriptor.
constexpr std::uint16_t kDescriptorFlag = 0x0008;

// True when the four bytes begin a ZIP record: a local header, a data descriptor, a central
// directory header, an end record or a ZIP64 end record.
bool IsRecordSignature(const unsigned char* bytes);

// True when the sizes that a local header states fit together as a writer leaves them: data
// that is there, stored as long as it is, or deflated to no more than deflate can make of it.
// A byte damaged in either size field breaks this.
bool StatesPlausibleSizes(const StatedEntry& stated, std::uint16_t method);

// The length of a central directory header, from its 46 fixed bytes: they, the name, the extra
// field and the comment.
std::int64_t CentralHeaderLength(const unsigned char* fixed);

// True when the end record at recordOffset is the package's own and the input ends with it: its
// comment reaches the last byte, and the central directory it states stands right before it
// (directoryBefore: a directory header where it says the directory begins, or a ZIP64 locator).
bool IsClosingEndRecord(const unsigned char* record, std::int64_t recordOffset,
                        std::int64_t inputSize, bool directoryBefore);

// The fixed fields of a central directory header: what the package's own directory states of
// one entry.
struct DirectoryRecord {
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    StatedEntry stated;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint32_t localOffset = 0;
};

// Reads the 46 fixed bytes of a central directory header.
DirectoryRecord ParseCentralHeader(const unsigned char* fixed);

// True when a field of the record holds the marker that sends the reader to a ZIP64 extra field.
bool NeedsZip64(const DirectoryRecord& record);

// The size of the central directory that an end record states.
inline std::int64_t StatedDirectorySize(const unsigned char* record) {
    return ReadLE32(record + 12);
}

} // namespace mendora
