#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/AddFolderToZip.h"
#include "docsalvage/FileUtils.h"
#include "packagesalvage/PartFiles.h"
#include "platform/TextModeFile.h"
#include "resources/PackageParts.h"

#include <QFile>

#include <minizip/zip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mendora {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Empties the value of the marker's first occurrence, both quotes kept. A value that is already
// empty leaves the line as it is: searching past its closing quote would cut the line up to the
// next attribute's quote instead.
void stripFirstValue(std::string& line, const char* marker) {
    const std::size_t m = std::strlen(marker);
    const std::size_t i = line.find(marker);
    if (i == std::string::npos)
        return;
    const std::size_t valueStart = i + m;
    if (valueStart < line.size() && line[valueStart] == '"')
        return;
    const std::size_t q = line.find('"', valueStart + 1);
    if (q == std::string::npos)
        return;
    line.erase(valueStart, q - valueStart);
}

} // namespace

bool CDocxRepairEngine::ZipFolderTree(const QString& folder, const QString& archivePath) {
    zipFile archive = zipOpen64(QFile::encodeName(archivePath).constData(), APPEND_STATUS_CREATE);
    if (!archive)
        return true;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    AddFolderToZip(archive, base, base);
    zipClose(archive, nullptr);
    return true;
}

void CDocxRepairEngine::WritePackageSkeleton(const QString& folder) {
    const QString& f = folder;
    WriteBinaryPart(f + QStringLiteral("[Content_Types].xml"), resources::kContentTypesPart,
                    resources::kContentTypesPartSize);
    WriteTextPart(f + QStringLiteral("_rels/.rels"), resources::kPackageRelationshipsPart);
    WriteTextPart(f + QStringLiteral("docProps/app.xml"), resources::kExtendedPropertiesPart);
    WriteTextPart(f + QStringLiteral("docProps/core.xml"), resources::kCorePropertiesPart);
    WriteTextPart(f + QStringLiteral("word/_rels/document.xml.rels"),
                  resources::kDocumentRelationshipsPart);
    WriteBinaryPart(f + QStringLiteral("word/theme/theme1.xml"), resources::kThemePart,
                    resources::kThemePartSize);
    const QString document = f + QStringLiteral("word/document.xml");
    StripEmbedIds(ResetFileForWrite(document, false));
    StripRelationshipIds(ResetFileForWrite(document, false));
    RemoveFolderTree(f + QStringLiteral("word/media/"));
}

void CDocxRepairEngine::StripEmbedIds(const QString& documentPath) {
    stripIds(documentPath, "embed=\"");
}

void CDocxRepairEngine::StripRelationshipIds(const QString& documentPath) {
    stripIds(documentPath, "r:id=\"");
}

void CDocxRepairEngine::stripIds(const QString& documentPath, const char* marker) {
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return;
    const QString scratchPath =
        ResetFileForWrite(temp + QStringLiteral("Qx0121testTemp.txt"), true);
    platform::TextModeFile scratch;
    if (!scratch.create(scratchPath))
        return;
    std::unique_ptr<std::FILE, FileCloser> document(
        std::fopen(QFile::encodeName(documentPath).constData(), "r+be"));
    if (!document) {
        // Nothing to strip (the part was not salvaged): the empty scratch file goes again.
        scratch.close();
        QFile::remove(scratchPath);
        return;
    }

    bool ok = true;
    std::string line;
    bool pending = false;
    auto flushLine = [&] {
        if (m_progress)
            m_progress->step();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        stripFirstValue(line, marker);
        if (!scratch.writeBytes(line.data(), static_cast<qsizetype>(line.size())))
            ok = false;
        line.clear();
        pending = false;
    };
    std::vector<char> buf(65536);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), document.get());
        if (n == 0)
            break;
        const char* p = buf.data();
        const char* end = p + n;
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!lf) {
                line.append(p, end);
                pending = true;
                break;
            }
            line.append(p, lf);
            flushLine();
            p = lf + 1;
        }
    }
    if (std::ferror(document.get()))
        ok = false;
    if (pending)
        flushLine();
    document.reset();
    if (!scratch.close())
        ok = false;
    // A failed read or write leaves the document part as it was rather than cut short.
    if (!ok) {
        QFile::remove(scratchPath);
        return;
    }
    // Moving the scratch file over the part needs no room on the disk; across file systems the
    // move copies and deletes.
    QFile::remove(documentPath);
    QFile::rename(scratchPath, documentPath);
    QFile::remove(scratchPath);
}

} // namespace mendora
