#pragma once

#include <QString>

#include <cstdint>

namespace mendora {

// The 30 fixed bytes of a ZIP local file header, each field at its width.
struct LocalHeaderRecord {
    std::uint32_t signature = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
};

constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kHeaderReadSize = 512;
// Every ZIP record begins with four signature bytes.
constexpr std::int64_t kSignatureSize = 4;
constexpr int kMaxEntryNameLength = 260;

// Fills the record from the bytes read at a header offset; true when the name length is at
// most 260.
bool ParseLocalHeader(const unsigned char* bytes, LocalHeaderRecord& record);

// The entry name: the name bytes, cut at the first zero byte, in the 8-bit code page. The bytes
// past the end of the input must be zero, so the name then ends where the input ends. Moves the
// offset from the header to the entry's data.
bool ReadEntryName(QString& name, std::int64_t& offset, const unsigned char* bytes,
                   const LocalHeaderRecord& record);

// The entry name as a path. Windows takes a backslash as a separator as well as "/", so a name
// written with either lands in the same folder here too.
QString AsPath(const QString& name);

// Creates every level of the folder that holds the file path.
void CreateParentFolders(const QString& filePath);

// True, with length set to its index, when a local header, data descriptor or central directory
// signature lies whole in the block, at an index from start to length - 4.
bool FindNextSignature(const unsigned char* block, std::int64_t& length, std::int64_t start);

// True when the entry name, taken as a path relative to the working folder, stays inside it:
// no ".." component and no leading separator. Other names are skipped by the salvage.
bool IsContainedEntryName(const QString& name);

inline std::uint16_t ReadLE16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteLE16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void WriteLE32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace mendora
