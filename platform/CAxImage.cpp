#include "platform/CAxImage.h"

#include "platform/PictureLoader.h"
#include "platform/PlatformLog.h"
#include "platform/ScratchSave.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <utility>

namespace mendora::platform {

namespace {

QByteArray formatOf(std::int32_t type) {
    switch (type) {
    case CAxImage::Bmp:
        return "bmp";
    case CAxImage::Jpeg:
        return "jpeg";
    case CAxImage::Gif:
        return "gif";
    case CAxImage::Tiff:
        return "tiff";
    case CAxImage::Png:
        return "png";
    default:
        return QByteArray();
    }
}

} // namespace

std::int32_t CAxImage::GetImageType(const QString& extension) {
    const QString e = extension.toLower();
    if (e == u"bmp" || e == u"dib")
        return Bmp;
    if (e == u"jpg" || e == u"jpeg" || e == u"jpe")
        return Jpeg;
    if (e == u"gif")
        return Gif;
    if (e == u"tif" || e == u"tiff")
        return Tiff;
    if (e == u"png")
        return Png;
    return Unknown;
}

std::int32_t CAxImage::LoadImageFile(const QString& path, std::int32_t type) {
    const QByteArray format = formatOf(type);
    if (format.isEmpty())
        return 0;
    QImageReader reader(path, format);
    // The type decides, not the content: a file that is not that type does not load.
    reader.setAutoDetectImageFormat(false);
    // A failed load leaves the last good picture as it was.
    if (!ReadPictureInto(reader, m_scratch))
        return 0;
    std::swap(m_picture, m_scratch);
    return 1;
}

void CAxImage::ReleaseScratch() {
    m_scratch = QImage();
}

std::int32_t CAxImage::SaveImageFile(const QString& path, std::int32_t type) {
    const QByteArray format = formatOf(type);
    if (format.isEmpty() || m_picture.isNull())
        return 0;
    // The picture is encoded in memory and written whole: an encoder writing to a file on a full
    // disk may report success for a cut file, which would then load as a picture with its
    // bottom missing.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(m_picture))
        return 0;
    ScratchSave save(path);
    if (!save.begin() || !save.write(encoded.constData(), encoded.size()) || !save.commit()) {
        qCWarning(lcPlatform) << "cannot save the picture as" << path << ":" << save.failure();
        return 0;
    }
    return 1;
}

} // namespace mendora::platform
