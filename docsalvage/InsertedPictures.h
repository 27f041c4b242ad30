#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mendora {

// What one text document carries of the carved pictures: the first of them in the carving order,
// at most this many and this many bytes in all, so that the office's work on the document stays
// within seconds however many pictures the carving stored (a flood of tiny pictures gives tens of
// thousands). The others stay in the pictures folder only, and a line before the text says so.
inline constexpr qsizetype kMaxInsertedPictures = 200;
inline constexpr qint64 kMaxInsertedPictureBytes = 64LL * 1024 * 1024;

struct InsertedPictures {
    // Full paths, in the order they were carved.
    QStringList files;
    // The pictures of the folder that the document does not carry, and the first of them.
    qsizetype leftOut = 0;
    QString firstLeftOut;
};

// The pictures of the folder that a text document carries.
InsertedPictures PicturesForTextDocument(const QString& picturesFolder);

// The line, ending with CR LF, that tells where the pictures that the document does not carry
// are; empty when it carries all of them.
QByteArray LeftOutPicturesLine(const InsertedPictures& pictures);

// A new file in the folder holding the line followed by the bytes of the text file; "" when it
// could not be written whole.
QString TextFileAfterLine(const QString& textPath, const QByteArray& line, const QString& folder);

} // namespace mendora
