#pragma once

#include <cstdint>

// Where a compound file with 512-byte sectors keeps what its readers here look at.
namespace mendora::platform::cfb {

// The eight bytes that open every compound file.
inline constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
inline constexpr int kSignatureSize = 8;

inline constexpr std::int64_t kSector = 512;
inline constexpr std::int64_t kSectorShiftOffset = 30;    // in the header
inline constexpr std::uint16_t kSectorShift = 9;          // 512-byte sectors
inline constexpr std::int64_t kDirectoryStartOffset = 48; // in the header
inline constexpr std::int64_t kFirstDifatOffset = 68;     // in the header
inline constexpr std::int64_t kHeaderDifatOffset = 76;    // in the header
inline constexpr int kHeaderDifatEntries = 109;
inline constexpr int kEntriesPerSector = 128;
inline constexpr std::int32_t kEndOfChain = -2;
inline constexpr std::int32_t kFatSectorMark = -3;

// A directory entry.
inline constexpr int kEntrySize = 128;
inline constexpr int kNameLengthOffset = 64;
inline constexpr int kTypeOffset = 66;
inline constexpr int kStartOffset = 116;
inline constexpr int kSizeOffset = 120; // the low half: a version-3 writer may leave anything in
                                        // the high one
inline constexpr unsigned char kStreamType = 2;
inline constexpr unsigned char kRootType = 5;

// Streams shorter than this live in the mini stream. The header carries the number too, but a
// version-3 file has no other: a damaged field must not send streams to the wrong sectors.
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;

} // namespace mendora::platform::cfb
