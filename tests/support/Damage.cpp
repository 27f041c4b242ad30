#include "tests/support/Damage.h"

namespace mendora::test {

namespace {
constexpr qsizetype kNoiseLength = 4096;
const QByteArray kEndRecordSignature("PK\x05\x06", 4);
// Where the end record keeps the central directory's offset, and the end record's fixed size.
constexpr qsizetype kDirectoryOffsetField = 16;
constexpr qsizetype kEndRecordLength = 22;
} // namespace

QByteArray NoiseInTheMiddle(QByteArray bytes) {
    QByteArray noise(kNoiseLength, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
    if (bytes.size() >= kNoiseLength)
        bytes.replace(bytes.size() / 2 - kNoiseLength / 2, kNoiseLength, noise);
    return bytes;
}

QByteArray WithoutCentralDirectory(const QByteArray& zip) {
    const qsizetype end = zip.lastIndexOf(kEndRecordSignature);
    if (end < 0 || end + kEndRecordLength > zip.size())
        return {};
    const auto* p =
        reinterpret_cast<const unsigned char*>(zip.constData() + end + kDirectoryOffsetField);
    const qsizetype start = p[0] | (p[1] << 8) | (p[2] << 16) | (qsizetype(p[3]) << 24);
    return start > 0 && start < end ? zip.left(start) : QByteArray();
}

} // namespace mendora::test
