#include "platform/PictureLoader.h"

#include <QImageReader>

namespace mendora::platform {

namespace {
// Damaged headers claim sizes of gigapixels; 32 megapixels at 4 bytes each is 128 MB.
constexpr qint64 kMaxPixels = qint64(1) << 25;
constexpr int kAllocationLimitMb = 128;
} // namespace

QImage ReadPictureBounded(QImageReader& reader) {
    reader.setAllocationLimit(kAllocationLimitMb);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

bool LoadPicturePath(const QString& path) {
    QImageReader reader(path);
    return !ReadPictureBounded(reader).isNull();
}

} // namespace mendora::platform
