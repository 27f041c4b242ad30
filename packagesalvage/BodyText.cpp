#include "packagesalvage/CDocxRepairEngine.h"

#include "packagesalvage/CXmlTextScanner.h"
#include "packagesalvage/PartFiles.h"
#include "platform/ExclusiveFile.h"
#include "platform/TextModeFile.h"

namespace mendora {

namespace {

// A part in UTF-16 begins with its byte order mark, or with "<" next to a zero byte.
bool looksUtf16(platform::ExclusiveFile& document) {
    unsigned char head[2] = {};
    if (document.readAt(0, head, sizeof head) != sizeof head)
        return false;
    return (head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) ||
           (head[0] == '<' && head[1] == 0) || (head[0] == 0 && head[1] == '<');
}

} // namespace

QString CDocxRepairEngine::ExtractDocumentText(const QString& documentPath) {
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return QString();
    const QString textPath = ResetFileForWrite(temp + QStringLiteral("Qx0121test.txt"), true);
    platform::TextModeFile text;
    if (!text.create(textPath))
        return QString();
    // The part is read byte for byte: after the id stripping it holds no line ends, and where
    // that step could not rewrite it the offsets still count the bytes on disk.
    platform::ExclusiveFile document;
    if (!document.open(documentPath, platform::ExclusiveFile::Mode::ReadWrite))
        return QString();

    CXmlTextScanner search(&document, nullptr);
    CXmlTextScanner copy(&document, &text);
    // Where the decoder went on past damage, the bytes it could not restore are zeros, among
    // them most of the markup's "<" and ">": such bytes end a run and start the next, so they
    // are never copied and the text after them is found again.
    search.setControlsBreakRuns(!looksUtf16(document));
    // A part that begins with ">" is no XML at all and gives nothing.
    std::int64_t begin = search.FindByte('>', 0) == 0 ? -1 : search.FindRunStart(0);
    while (begin >= 0) {
        const std::int64_t end = search.FindRunEnd(begin);
        if (end < 0) {
            // A part that ends without a "<" after its last run was cut inside its text: the run
            // holds its last words. After the last ">" of a whole part there are only blanks.
            if (search.FindNonBlank(begin) >= 0) {
                if (m_progress)
                    m_progress->step();
                copy.CopyRange(begin, document.size() - begin);
            }
            break;
        }
        if (m_progress)
            m_progress->step();
        copy.CopyRange(begin, end - begin);
        begin = search.FindRunStart(end);
    }
    document.close();
    if (!text.close())
        return QString();
    return textPath;
}

} // namespace mendora
