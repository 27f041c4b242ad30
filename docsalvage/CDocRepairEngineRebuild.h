#pragma once

#include "platform/ExclusiveFile.h"
#include "platform/StructuredStorage.h"

#include <QString>

namespace mendora {

// The "Root Entry" offsets that a repair tries at most. Each attempt copies up to four chains of
// up to twice the input's size and runs the office once. A document holds its own directory and
// a few more at most, in compound files embedded whole as an object's data; past this many the
// rest are stale copies or made up, and trying every one could take hours.
inline constexpr int kMaxRootEntryAttempts = 32;

// Replaces the stream of that name with the file's bytes from its first byte on (creating the
// stream when the storage has none); the stream keeps whatever lies beyond. False when the stream
// does not hold all of the file's bytes: it cannot be opened or made, the file cannot be opened
// or read, or a write fails (a full disk).
bool WriteStreamFromFile(platform::StructuredStorage& storage, const QString& name,
                         const QString& path);

// Writes the whole file into the stream from position 0 in 64 KB blocks; false when a read or a
// write falls short.
bool CopyFileToStream(platform::StorageStream& stream, platform::ExclusiveFile& file);

// Writes the embedded empty Word 97-2003 document to the path; false, with nothing left at the
// path, when it cannot be made or written whole.
bool WriteTemplate(const QString& path);

// True when the 20 bytes are "Root Entry" in UTF-16LE.
bool IsRootEntryName(const unsigned char* bytes);

} // namespace mendora
