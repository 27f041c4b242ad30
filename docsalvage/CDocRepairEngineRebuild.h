#pragma once

#include "platform/ExclusiveFile.h"
#include "platform/StructuredStorage.h"

#include <QString>

namespace mendora {

// Replaces the stream of that name with the file's bytes from its first byte on (creating the
// stream when the storage has none); the stream keeps whatever lies beyond. A file that cannot
// be opened leaves the stream as it was.
void WriteStreamFromFile(platform::StructuredStorage& storage, const QString& name,
                         const QString& path);

// Writes the whole file into the stream from position 0 in 64 KB blocks.
void CopyFileToStream(platform::StorageStream& stream, platform::ExclusiveFile& file);

// Writes the embedded empty Word 97-2003 document to the path; nothing when it cannot be made.
void WriteTemplate(const QString& path);

// True when the 20 bytes are "Root Entry" in UTF-16LE.
bool IsRootEntryName(const unsigned char* bytes);

} // namespace mendora
