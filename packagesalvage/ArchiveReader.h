#pragma once

#include <QString>

#include <minizip/unzip.h>

#include <vector>

namespace mendora {

// Opens a ZIP archive by file name for the ZIP reader, reading through a 64 KB read-ahead
// window: the reader's many small reads and seeks then cost no system call each. Null when the
// file cannot be opened or is no archive; close with unzClose. The window is the caller's, so
// that opening one archive after another allocates nothing; it must outlive the archive.
unzFile OpenArchiveForReading(const QString& path, std::vector<char>& window);

} // namespace mendora
