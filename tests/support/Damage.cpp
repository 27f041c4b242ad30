/*
 * Produces damaged copies of intact files: noise over the middle, one FAT sector found through the
 * compound header filled with 0xFF, and a package cut where its end record says the central
 * directory starts. Each checks offsets against the size first and otherwise returns the input
 * unchanged, or empty for the cut.
 */
#include "tests/support/Damage.h"

namespace mendora::test {

namespace {
constexpr qsizetype kNoiseLength = 4096;
const QByteArray kEndRecordSignature("PK\x05\x06", 4);
// Where the end record keeps the central directory's offset, and the end record's fixed size.
constexpr qsizetype kDirectoryOffsetField = 16;
constexpr qsizetype kEndRecordLength = 22;
// A compound file's header: 512 bytes, its first 109 FAT sectors listed from offset 76.
constexpr qsizetype kSectorSize = 512;
constexpr qsizetype kHeaderDifat = 76;
constexpr int kHeaderDifatEntries = 109;

// The top byte is widened so the shift cannot overflow int; with a 64-bit qsizetype, free or
// end-of-chain markers read as large values that fail the in-file check.
qsizetype littleEndian32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (qsizetype(p[3]) << 24);
}
} // namespace

QByteArray NoiseInTheMiddle(QByteArray bytes) {
    QByteArray noise(kNoiseLength, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
    if (bytes.size() >= kNoiseLength)
        bytes.replace(bytes.size() / 2 - kNoiseLength / 2, kNoiseLength, noise);
    return bytes;
}

QByteArray FatSectorFilled(QByteArray bytes, int index) {
    if (index < 0 || index >= kHeaderDifatEntries || bytes.size() < kSectorSize)
        return bytes;
    const qsizetype sector = littleEndian32(bytes, kHeaderDifat + 4 * index);
    const qsizetype offset = (sector + 1) * kSectorSize;
    if (sector < 0 || offset + kSectorSize > bytes.size())
        return bytes;
    bytes.replace(offset, kSectorSize, QByteArray(kSectorSize, '\xFF'));
    return bytes;
}

QByteArray WithoutCentralDirectory(const QByteArray& zip) {
    const qsizetype end = zip.lastIndexOf(kEndRecordSignature);
    if (end < 0 || end + kEndRecordLength > zip.size())
        return {};
    const qsizetype start = littleEndian32(zip, end + kDirectoryOffsetField);
    return start > 0 && start < end ? zip.left(start) : QByteArray();
}

} // namespace mendora::test
