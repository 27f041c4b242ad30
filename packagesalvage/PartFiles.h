#pragma once

#include <QString>

#include <cstddef>

namespace mendora {

// Writes a package part through a text-mode file (LF becomes CR LF), replacing an old file and
// creating the part's folders. False, with no part left, when it cannot be written whole.
bool WriteTextPart(const QString& path, const char16_t* text);

// Writes the bytes of a package part unchanged, replacing an old file and creating its folders.
// False, with no part left, when it cannot be written whole.
bool WriteBinaryPart(const QString& path, const char* bytes, std::size_t count);

// Makes the file writable again and, when asked, deletes it; errors are passed over.
QString ResetFileForWrite(const QString& path, bool deleteFile);

// The text before the last separator; "" when there is none.
QString ParentFolderOfPath(const QString& path);

} // namespace mendora
