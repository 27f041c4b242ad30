#include "platform/PictureLoader.h"

#include "platform/PlatformLog.h"

#include <QIODevice>
#include <QImageIOHandler>
#include <QImageReader>

#include <cstring>

namespace mendora::platform {

namespace {

// The image reader refuses any single allocation past what kMaxPicturePixels at 4 bytes each
// take: 128 MB.
constexpr int kAllocationLimitMb = 128;
// How much smaller a picture that is only checked is decoded, where the decoder can.
constexpr int kCheckScale = 8;

constexpr char kPngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr qint64 kChunkOverhead = 12; // length, type and CRC

std::uint32_t readBE32(const char* p) {
    return (std::uint32_t(std::uint8_t(p[0])) << 24) | (std::uint32_t(std::uint8_t(p[1])) << 16) |
           (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
}

} // namespace

bool PngChunksFitTheFile(QIODevice& device) {
    const qint64 size = device.size();
    char head[8];
    if (device.isSequential() || !device.seek(0) || device.read(head, 8) != 8 ||
        std::memcmp(head, kPngSignature, 8) != 0) {
        device.seek(0);
        return true;
    }
    bool fits = true;
    for (qint64 at = 8; at + 8 <= size;) {
        if (!device.seek(at) || device.read(head, 8) != 8)
            break;
        const qint64 length = readBE32(head);
        const bool image = std::memcmp(head + 4, "IDAT", 4) == 0;
        // The image data is decoded as it is read; every other chunk is read whole into memory
        // first, so one that claims more bytes than the file holds is refused beforehand.
        if (!image && at + kChunkOverhead + length > size) {
            fits = false;
            break;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        at += kChunkOverhead + length;
    }
    device.seek(0);
    return fits;
}

namespace {

// Everything checked before the decoder allocates anything: the device opens, no PNG chunk claims
// more than the file holds and the header claims no more pixels than a picture may have. The
// size that the header gives goes to `size` (invalid when it gives none).
bool MayRead(QImageReader& reader, QSize& size) {
    reader.setAllocationLimit(kAllocationLimitMb);
    QIODevice* device = reader.device();
    if (device && !device->isOpen() && !device->open(QIODevice::ReadOnly))
        return false;
    if (device && !PngChunksFitTheFile(*device)) {
        qCWarning(lcPlatform) << "picture refused: a PNG chunk claims more than the file holds";
        return false;
    }
    size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels) {
        qCWarning(lcPlatform) << "picture refused: its header claims" << size;
        return false;
    }
    return true;
}

} // namespace

bool ReadPictureInto(QImageReader& reader, QImage& picture) {
    QSize size;
    return MayRead(reader, size) && reader.read(&picture);
}

bool LoadPicturePath(const QString& path) {
    QImageReader reader(path);
    QSize size;
    if (!MayRead(reader, size))
        return false;
    // A decoder that scales as it decodes (JPEG's) still decodes every byte of the file at an
    // eighth of the size, without the memory and the time of the whole picture.
    if (size.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(QSize((size.width() + kCheckScale - 1) / kCheckScale,
                                   (size.height() + kCheckScale - 1) / kCheckScale));
    QImage image;
    return reader.read(&image);
}

} // namespace mendora::platform
