// Reading a text file for InsertFile from any bytes. Besides running clean, the text must be one
// of the two readings: Windows-1252 byte for byte, or UTF-8 with exactly the characters that
// Qt's own decoder finds. Qt replaces a damaged part byte by byte where the reading here takes
// one replacement for each part, so the two are compared without their replacement characters.
#include "platform/AnsiCodePage.h"
#include "platform/TextFileDecoding.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace mendora;

namespace {

QString WithoutReplacements(QString text) {
    return text.remove(QChar(QChar::ReplacementCharacter));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = platform::DecodeTextFile(bytes);
    if (text.size() > bytes.size())
        std::abort();
    if (text == platform::FromAnsi(bytes))
        return 0;
    if (WithoutReplacements(text) != WithoutReplacements(QString::fromUtf8(bytes)))
        std::abort();
    return 0;
}
