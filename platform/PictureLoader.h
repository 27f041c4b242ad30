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

// Reads the picture that the reader is set up for into `picture`, refusing one whose header claims
// more pixels than a carved or converted picture can sensibly hold, or whose chunks claim more
// than the file holds, before anything is allocated for it; no single allocation of the decoder
// may pass the reader's allocation limit either. The decoder reuses the memory of `picture` when
// it already has the picture's size and format: a fresh large picture costs more in the pages it
// touches first than in decoding. False when the read fails or is refused; `picture` then holds
// nothing of worth.
bool ReadPictureInto(QImageReader& reader, QImage& picture);

// True when the file at path loads as a picture of a format that Qt reads (told from its
// content), within the same bound. Only whether it decodes matters, so a JPEG is decoded at an
// eighth of its size.
bool LoadPicturePath(const QString& path);

} // namespace mendora::platform
