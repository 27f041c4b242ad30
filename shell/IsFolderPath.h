#pragma once

#include <QString>

namespace mendora {

// True when the path names a folder (an empty one or the root included); false for a file, a
// path that does not exist, or one that cannot be looked at.
bool IsFolderPath(const QString& path);

} // namespace mendora
