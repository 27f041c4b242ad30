#pragma once

#include <QString>

#include <minizip/zip.h>

namespace mendora {

// Adds every file below the folder to the open archive under its path with the base folder's
// text removed, "/" separated; names ending in an archive suffix are stored, the rest deflated.
// False at the first failed add or unreadable folder; entries added before stay.
bool AddFolderToZip(zipFile archive, const QString& folder, const QString& base);

// Adds one file under the entry name; false when the name does not fit the 8-bit code page
// within 517 bytes, or when reading or writing fails.
bool AddFileToZip(zipFile archive, const QString& entryName, const QString& sourcePath);

} // namespace mendora
