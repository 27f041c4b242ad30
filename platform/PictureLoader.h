#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

class QIODevice;
class QImageReader;

namespace mendora::platform {

// What loading one picture may allocate. Damaged headers claim sizes of gigapixels; a picture
// whose header claims more pixels than this is refused before anything is allocated for it.
inline constexpr qint64 kMaxPicturePixels = qint64(1) << 25;

// False for a PNG file one of whose chunks, other than the image data, claims more bytes than
// the file holds: the PNG decoder allocates a chunk's claimed length before reading it. True for
// any other file. The device is left at its start.
bool PngChunksFitTheFile(QIODevice& device);

// Reads the picture that the reader is set up for, refusing one whose header claims more pixels
// than a carved or converted picture can sensibly hold, or whose chunks claim more than the file
// holds, before anything is allocated for it; no single allocation of the decoder may pass the
// reader's allocation limit either. A null image when the read fails or is refused.
QImage ReadPictureBounded(QImageReader& reader);

// True when the file at path loads as a picture of a format that Qt reads (told from its
// content), within the same bound.
bool LoadPicturePath(const QString& path);

} // namespace mendora::platform
