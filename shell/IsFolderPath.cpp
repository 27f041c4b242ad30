/*
 * Uses QFileInfo to check whether a non-empty path names a folder.
 */
#include "shell/IsFolderPath.h"

#include <QFileInfo>

namespace mendora {

bool IsFolderPath(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace mendora
