/*
 * Builds a set of identity keys, one per listed path, so lookups compare files rather than path
 * strings.
 */
#include "shell/ListedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace mendora {

ListedFiles::ListedFiles(const QStringList& paths) {
    for (const QString& path : paths)
        append(path);
}

QString ListedFiles::FileKey(const QString& path) {
    // stat follows links to the file itself.
    struct stat info {};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0)
        return QStringLiteral("file %1:%2")
            .arg(static_cast<qulonglong>(info.st_dev))
            .arg(static_cast<qulonglong>(info.st_ino));
    // When stat fails, as for an empty or missing path, the key falls back to the cleaned absolute
    // path text.
    return QStringLiteral("path ") + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace mendora
