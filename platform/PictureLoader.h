#pragma once

#include <QImage>
#include <QString>

class QImageReader;

namespace mendora::platform {

// Reads the picture that the reader is set up for, refusing one whose header claims more pixels
// than a carved or converted picture can sensibly hold, before anything is allocated for it.
// A null image when the read fails or is refused.
QImage ReadPictureBounded(QImageReader& reader);

// True when the file at path loads as a picture of a format that Qt reads (told from its
// content), within the same bound.
bool LoadPicturePath(const QString& path);

} // namespace mendora::platform
