// Text extraction of one 512-byte sub-block in both modes. Besides running clean, the piece
// must match the plain reading of the rules, built here from the public steps: the extraction
// itself skips work (it only builds the winning reading), and this keeps that shortcut honest.
#include "docsalvage/TextExtraction.h"
#include "platform/AnsiCodePage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mendora;

namespace {

QString EightBitReading(const unsigned char* work) {
    const char* text = reinterpret_cast<const char*>(work);
    return platform::FromAnsi(text, static_cast<qsizetype>(std::strlen(text)));
}

QString PlainReading(const unsigned char* subBlock, int mode) {
    if (IsUniformBlock(subBlock))
        return QString();
    bool nonText = false;
    for (int i = 56; i <= 400; ++i)
        nonText = nonText || (subBlock[i] >= 0xB1 && subBlock[i] <= 0xE0);
    unsigned char work[kWorkBufferSize] = {};
    std::memcpy(work, subBlock, kSubBlockSize);
    if (nonText) {
        if (mode == 0)
            return QString();
        ExtractPrintableRuns(work);
        return EightBitReading(work);
    }
    QString wide;
    for (int j = 0;; ++j) {
        const char16_t c = static_cast<char16_t>(work[2 * j] | (work[2 * j + 1] << 8));
        if (c == 0)
            break;
        wide += QChar(c);
    }
    const QString narrow = FilterNarrowText(subBlock);
    CleanControlBytes(work);
    const QString eightBit = EightBitReading(work);
    if (narrow.size() > eightBit.size() && narrow.size() > wide.size())
        return narrow;
    return wide.size() > eightBit.size() ? wide : eightBit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    unsigned char block[kSubBlockSize] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    for (int mode = 0; mode <= 1; ++mode) {
        const QString piece = ExtractBlockText(block, mode);
        if (piece.size() > kSubBlockSize)
            std::abort();
        if (piece != PlainReading(block, mode))
            std::abort();
        // Runs pulled from a non-text sub-block always start with a blank.
        if (mode == 1 && !piece.isEmpty() && piece != ExtractBlockText(block, 0) &&
            piece.front() != QLatin1Char(' '))
            std::abort();
    }
    return 0;
}
