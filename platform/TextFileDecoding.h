#pragma once

#include <QByteArray>
#include <QString>

namespace mendora::platform {

// An 8-bit text file's bytes as a text import reads them: as UTF-8 or as Windows-1252, whichever
// the bytes bear out. Salvaged text is often damaged, so a few bytes that cannot be UTF-8 do not
// turn a UTF-8 text into Windows-1252: only a text whose valid multi-byte sequences are too few
// for its invalid bytes is read as Windows-1252. Bytes that are valid UTF-8 throughout are UTF-8
// (so plain ASCII reads the same either way), and so is a text that begins with the UTF-8
// byte-order mark, which is dropped. In a UTF-8 reading every valid sequence keeps its character
// and each damaged part becomes one U+FFFD. Line ends are left as they are. Linear in the size.
QString DecodeTextFile(const QByteArray& bytes);

} // namespace mendora::platform
