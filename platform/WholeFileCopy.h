#pragma once

#include "platform/ScratchSave.h"

#include <QString>

namespace mendora::platform {

// Copies a regular file to target whole or not at all: the bytes go to a scratch file in the
// target's folder, which takes the target's name only once every byte was read and written. A
// full disk or a failed read leaves no file, and an existing target as it was. True when the
// target holds the whole copy.
bool CopyFileWhole(const QString& source, const QString& target, ExistingTarget existing);

// Moves a file to target whole or not at all. Within one file system that is a rename; across
// file systems a move is a copy, made as CopyFileWhole makes it, and the source goes only after
// the copy took its name. A failed move leaves the source where it was.
bool MoveFileWhole(const QString& source, const QString& target, ExistingTarget existing);

} // namespace mendora::platform
