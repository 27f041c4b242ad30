#include "packagesalvage/CDocxRepairEngine.h"

#include "packagesalvage/CXmlTextScanner.h"
#include "packagesalvage/PartFiles.h"
#include "platform/ExclusiveFile.h"
#include "platform/TextModeFile.h"

namespace mendora {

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
    std::int32_t s = search.FindByte('>', 0);
    if (s > 0) {
        std::int32_t e = search.FindByte('<', s + 1);
        while (e > s) {
            if (m_progress)
                m_progress->step();
            copy.CopyRange(s + 1, e - s - 1);
            s = search.FindByte('>', e);
            if (s <= 0)
                break;
            e = search.FindByte('<', s + 1);
        }
    }
    document.close();
    if (!text.close())
        return QString();
    return textPath;
}

} // namespace mendora
