/*
 * Reads the fixed part of ZIP local file headers from raw bytes and turns entry names into folder
 * paths for salvage. ParseLocalHeader fills a LocalHeaderRecord from the 30 fixed bytes.
 * ReadEntryName then reads the name that follows them and moves the caller's offset on to the
 * entry's data. FindNextSignature scans a block for the next record a salvage can resume from.
 * IsContainedEntryName and CreateParentFolders decide whether an entry may be written, and prepare
 * its folder.
 */
#include "packagesalvage/LocalHeader.h"

#include "docsalvage/CPathCreator.h"
#include "packagesalvage/PartFiles.h"
#include "platform/AnsiCodePage.h"

#include <QFile>

#include <cstring>

#include <sys/stat.h>

namespace mendora {

// Every field is read little-endian at its fixed ZIP offset. The record is filled even when false
// is returned, so callers may still use its other fields.
bool ParseLocalHeader(const unsigned char* bytes, LocalHeaderRecord& record) {
    record.signature = ReadLE32(bytes);
    record.versionNeeded = ReadLE16(bytes + 4);
    record.flags = ReadLE16(bytes + 6);
    record.method = ReadLE16(bytes + 8);
    record.time = ReadLE16(bytes + 10);
    record.date = ReadLE16(bytes + 12);
    record.crc = ReadLE32(bytes + 14);
    record.compressedSize = ReadLE32(bytes + 18);
    record.uncompressedSize = ReadLE32(bytes + 22);
    record.nameLength = ReadLE16(bytes + 26);
    record.extraLength = ReadLE16(bytes + 28);
    return record.nameLength <= kMaxEntryNameLength;
}

bool ReadEntryName(QString& name, std::int64_t& offset, const unsigned char* bytes,
                   const LocalHeaderRecord& record) {
    // The name begins right after the 30 fixed bytes. A read of kHeaderReadSize (512) bytes covers
    // 30 + 260, the longest accepted name.
    const char* start = reinterpret_cast<const char*>(bytes + kLocalHeaderSize);
    // An over-long name yields an empty name rather than a read past 290 bytes. The offset below
    // still advances by the stated length.
    const std::size_t n = record.nameLength <= kMaxEntryNameLength ? record.nameLength : 0;
    const void* zero = std::memchr(start, 0, n);
    // For example, a nameLength of 10 with a zero byte at index 4 gives a 4-character name.
    const std::size_t len =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : n;
    name = platform::FromAnsi(start, static_cast<qsizetype>(len));
    // For example, a 12-byte name and an 8-byte extra field move the offset 30 + 12 + 8 = 50 bytes
    // on.
    offset += kLocalHeaderSize + record.nameLength + record.extraLength;
    return true;
}

QString AsPath(const QString& name) {
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

void CreateParentFolders(const QString& filePath) {
    const QString parent = ParentFolderOfPath(AsPath(filePath));
    if (parent.isEmpty())
        return;
    // Most entries share their folder with the one before: one look saves a creation per level.
    struct stat st {};
    // ::stat follows the local file-name encoding, the same encoding QFile uses.
    if (::stat(QFile::encodeName(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    CPathCreator creator;
    creator.CreatePath(parent);
}

bool FindNextSignature(const unsigned char* block, std::int64_t& length, std::int64_t start) {
    // last is the highest index at which four signature bytes still fit. With length 100 it is 96,
    // so no read below goes past index 99.
    const std::int64_t last = length - kSignatureSize;
    std::int64_t i = start < 0 ? 0 : start;
    while (i <= last) {
        // memchr jumps straight to the next 'P' within indices i..last.
        const void* p = std::memchr(block + i, 'P', static_cast<std::size_t>(last - i + 1));
        if (!p)
            return false;
        i = static_cast<const unsigned char*>(p) - block;
        if (block[i + 1] == 'K') {
            const unsigned char a = block[i + 2];
            const unsigned char b = block[i + 3];
            // These are the local header (3,4), data descriptor (7,8) and central directory (1,2)
            // records.
            if ((a == 3 && b == 4) || (a == 7 && b == 8) || (a == 1 && b == 2)) {
                length = i;
                return true;
            }
        }
        // Stepping past a 'P' that starts no signature keeps the scan moving.
        ++i;
    }
    return false;
}

bool IsContainedEntryName(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    qsizetype begin = 0;
    // The pass at i == size closes the last component. "a/../b" is rejected, while "a..b" and
    // empty components such as "a//b" pass.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == QLatin1Char('/') || name[i] == QLatin1Char('\\')) {
            if (QStringView(name).mid(begin, i - begin) == QLatin1StringView(".."))
                return false;
            begin = i + 1;
        }
    }
    return true;
}

} // namespace mendora
