/*
 * Chooses which carved pictures a text document carries, and writes the text that says where the
 * rest are. PicturesForTextDocument takes the folder's pictures in number order until a cap is
 * reached. LeftOutPicturesLine turns that result into a line, and TextFileAfterLine writes the
 * line before a copy of the text.
 */
#include "docsalvage/InsertedPictures.h"

#include "docsalvage/DocSalvageLog.h"
#include "docsalvage/FileUtils.h"

#include <QFile>
#include <QFileInfo>

namespace mendora {

namespace {
constexpr qint64 kCopyPiece = 64 * 1024;
}

InsertedPictures PicturesForTextDocument(const QString& picturesFolder) {
    QStringList all;
    ListFilesInFolder(picturesFolder, all);
    SortByFileNumber(all);
    InsertedPictures pictures;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The cap test subtracts from the limit instead of adding to bytes, so a huge size cannot
        // overflow: with 60 MiB taken, a 5 MiB picture stops the list since 5 > 64 − 60.
        const qint64 size = QFileInfo(all[i]).size();
        // The pictures stop at the first that does not fit, so that those left out follow on
        // from it in the carving order.
        if (pictures.files.size() >= kMaxInsertedPictures ||
            size > kMaxInsertedPictureBytes - bytes) {
            // With 250 pictures and the count cap met at i = 200, 50 are left out.
            pictures.leftOut = all.size() - i;
            pictures.firstLeftOut = FileNameOfPath(all[i]);
            qCWarning(lcDocSalvage)
                << "the text documents carry" << pictures.files.size() << "pictures of" << bytes
                << "bytes; the other" << pictures.leftOut << "stay in" << picturesFolder;
            break;
        }
        bytes += size;
        pictures.files.append(all[i]);
    }
    return pictures;
}

QByteArray LeftOutPicturesLine(const InsertedPictures& pictures) {
    if (pictures.leftOut == 0)
        return QByteArray();
    const QString line =
        pictures.leftOut == 1
            ? QStringLiteral("1 more picture carved from this file is in the folder \"pictures\" "
                             "beside this document: %1.\r\n")
                  .arg(pictures.firstLeftOut)
            : QStringLiteral("%1 more pictures carved from this file are in the folder "
                             "\"pictures\" beside this document, from %2 on.\r\n")
                  .arg(pictures.leftOut)
                  .arg(pictures.firstLeftOut);
    return line.toUtf8();
}

QString TextFileAfterLine(const QString& textPath, const QByteArray& line, const QString& folder) {
    QFile text(textPath);
    if (folder.isEmpty() || !text.open(QIODevice::ReadOnly))
        return QString();
    // The folder is joined directly, so it must end with a separator; NewOnly makes the open fail
    // rather than overwrite an existing file.
    const QString path = folder + NewGuidString() + QStringLiteral(".txt");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    bool whole = out.write(line) == line.size();
    while (whole && !text.atEnd()) {
        const QByteArray piece = text.read(kCopyPiece);
        // An empty read before the end means the read failed, which stops the copy.
        whole = !piece.isEmpty() && out.write(piece) == piece.size();
    }
    out.close();
    if (!whole || text.error() != QFileDevice::NoError || out.error() != QFileDevice::NoError) {
        qCWarning(lcDocSalvage) << "the text with the line on the left-out pictures could not be"
                                   " written to"
                                << path << ":" << out.errorString();
        // A partial file is removed, so only a whole copy is returned.
        QFile::remove(path);
        return QString();
    }
    return path;
}

} // namespace mendora
