#pragma once

#include <QByteArray>

namespace mendora::platform {

// True when the bytes are a whole Word 97-2003 document as a compound file with 512-byte sectors
// holds one: its directory, read through its FAT, names a "WordDocument" stream with bytes, and
// every stream kept in regular sectors (the mini stream included) has a chain that lies whole in
// the file and is as long as the stream. The office, short of room for its own scratch files,
// reports a save as done that holds no stream at all; such a file is no saved document. Bytes of
// another sector size are not judged (true).
bool IsWholeWordCompoundFile(const QByteArray& bytes);

} // namespace mendora::platform
