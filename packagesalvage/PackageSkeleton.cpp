#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/AddFolderToZip.h"
#include "docsalvage/FileUtils.h"
#include "packagesalvage/PackageLog.h"
#include "packagesalvage/PartFiles.h"
#include "packagesalvage/WatchedZipFile.h"
#include "platform/TextModeFile.h"
#include "platform/WholeFileCopy.h"
#include "resources/PackageParts.h"

#include <QFile>

#include <minizip/zip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace mendora {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Empties the value after the first occurrence of a marker on every line and drops the line
// ends, reading the part in pieces: a part is as long as its entry may inflate to, and one
// line can be all of it, so no line is ever held whole. A line's trailing CR goes with its LF.
// A value that is already empty stays as it is (searching past its closing quote would cut the
// line up to the next attribute's quote instead), and one whose closing quote is not on its
// line is copied back unchanged from the part.
class IdValueStripper {
public:
    IdValueStripper(const char* marker, std::FILE* document, platform::TextModeFile& out,
                    platform::ProgressBar* progress)
        : m_marker(marker), m_length(std::strlen(marker)), m_fallback(m_length + 1, 0),
          m_document(document), m_out(out), m_progress(progress) {
        // The longest proper prefix of the marker that ends each of its prefixes, so a partial
        // match that breaks off goes on from there rather than from the start.
        for (std::size_t i = 1, k = 0; i < m_length; ++i) {
            while (k > 0 && m_marker[i] != m_marker[k])
                k = m_fallback[k];
            if (m_marker[i] == m_marker[k])
                ++k;
            m_fallback[i + 1] = k;
        }
        m_pending.reserve(kPiece);
    }

    // Every byte of the part in order; offset is its position in the part. False on a failed
    // write or read.
    bool feed(unsigned char c, std::int64_t offset) {
        if (m_heldCr) {
            m_heldCr = false;
            if (c == '\n')
                return endLine();
            if (!take('\r', offset - 1))
                return false;
        }
        if (c == '\n')
            return endLine();
        if (c == '\r') {
            m_heldCr = true;
            return true;
        }
        return take(c, offset);
    }

    // The end of the part: the last line, if it holds anything, ends as with an LF.
    bool finish() {
        m_heldCr = false;
        if (m_lineHasBytes && !endLine())
            return false;
        return flush();
    }

private:
    enum class State { Searching, ValueFirst, Skipping, Done };
    static constexpr std::size_t kPiece = 65536;

    bool put(unsigned char c) {
        m_pending.push_back(static_cast<char>(c));
        return m_pending.size() < kPiece || flush();
    }
    bool flush() {
        const bool ok =
            m_out.writeBytes(m_pending.data(), static_cast<qsizetype>(m_pending.size()));
        m_pending.clear();
        return ok;
    }

    bool take(unsigned char c, std::int64_t offset) {
        m_lineHasBytes = true;
        switch (m_state) {
        case State::Searching:
            while (m_matched > 0 && c != static_cast<unsigned char>(m_marker[m_matched]))
                m_matched = m_fallback[m_matched];
            if (c == static_cast<unsigned char>(m_marker[m_matched]) && ++m_matched == m_length)
                m_state = State::ValueFirst;
            return put(c);
        case State::ValueFirst:
            if (c == '"') {
                m_state = State::Done;
                return put(c);
            }
            m_state = State::Skipping;
            m_valueStart = offset;
            m_valueEnd = offset + 1;
            return true;
        case State::Skipping:
            if (c == '"') {
                m_state = State::Done;
                return put(c);
            }
            m_valueEnd = offset + 1;
            return true;
        case State::Done:
            return put(c);
        }
        return true;
    }

    bool endLine() {
        if (m_progress)
            m_progress->step();
        bool ok = true;
        if (m_state == State::Skipping)
            ok = copyBack(m_valueStart, m_valueEnd);
        m_state = State::Searching;
        m_matched = 0;
        m_lineHasBytes = false;
        return ok;
    }

    // The skipped bytes of a value without a closing quote, read again from the part.
    bool copyBack(std::int64_t from, std::int64_t to) {
        if (!flush())
            return false;
        std::vector<char> buf(std::min<std::int64_t>(kPiece, to - from));
        const int fd = ::fileno(m_document);
        while (from < to) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kPiece, to - from));
            const ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(from));
            if (n <= 0)
                return false;
            if (!m_out.writeBytes(buf.data(), n))
                return false;
            from += n;
        }
        return true;
    }

    const char* m_marker;
    std::size_t m_length;
    std::vector<std::size_t> m_fallback;
    std::FILE* m_document;
    platform::TextModeFile& m_out;
    platform::ProgressBar* m_progress;
    std::string m_pending;
    State m_state = State::Searching;
    std::size_t m_matched = 0;
    std::int64_t m_valueStart = 0;
    std::int64_t m_valueEnd = 0;
    bool m_heldCr = false;
    bool m_lineHasBytes = false;
};

} // namespace

bool CDocxRepairEngine::ZipFolderTree(const QString& folder, const QString& archivePath) {
    WatchedZipFile watched;
    zipFile archive = zipOpen2_64(QFile::encodeName(archivePath).constData(), APPEND_STATUS_CREATE,
                                  nullptr, watched.functions());
    if (!archive)
        return true;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    AddFolderToZip(archive, base, base);
    const bool closed = zipClose(archive, nullptr) == ZIP_OK;
    // A package cut by a full disk is no rebuilt package: the office would repair what is left
    // of it and save that as the document.
    if (!closed || watched.failed()) {
        qCWarning(lcPackage) << "cannot write the package" << archivePath;
        QFile::remove(archivePath);
        return false;
    }
    return true;
}

bool CDocxRepairEngine::WritePackageSkeleton(const QString& folder) {
    const QString& f = folder;
    bool written = WriteBinaryPart(f + QStringLiteral("[Content_Types].xml"),
                                   resources::kContentTypesPart, resources::kContentTypesPartSize);
    written =
        WriteTextPart(f + QStringLiteral("_rels/.rels"), resources::kPackageRelationshipsPart) &&
        written;
    written =
        WriteTextPart(f + QStringLiteral("docProps/app.xml"), resources::kExtendedPropertiesPart) &&
        written;
    written =
        WriteTextPart(f + QStringLiteral("docProps/core.xml"), resources::kCorePropertiesPart) &&
        written;
    written = WriteTextPart(f + QStringLiteral("word/_rels/document.xml.rels"),
                            resources::kDocumentRelationshipsPart) &&
              written;
    written = WriteBinaryPart(f + QStringLiteral("word/theme/theme1.xml"), resources::kThemePart,
                              resources::kThemePartSize) &&
              written;
    const QString document = f + QStringLiteral("word/document.xml");
    StripEmbedIds(ResetFileForWrite(document, false));
    StripRelationshipIds(ResetFileForWrite(document, false));
    RemoveFolderTree(f + QStringLiteral("word/media/"));
    if (!written)
        qCWarning(lcPackage) << "a part of the package skeleton could not be written in" << folder;
    return written;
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

    IdValueStripper stripper(marker, document.get(), scratch, m_progress);
    bool ok = true;
    std::vector<unsigned char> buf(65536);
    std::int64_t offset = 0;
    while (ok) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), document.get());
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n && ok; ++i)
            ok = stripper.feed(buf[i], offset + static_cast<std::int64_t>(i));
        offset += static_cast<std::int64_t>(n);
    }
    if (std::ferror(document.get()) || !stripper.finish())
        ok = false;
    document.reset();
    if (!scratch.close())
        ok = false;
    // A failed read or write leaves the document part as it was rather than cut short.
    if (!ok) {
        QFile::remove(scratchPath);
        return;
    }
    // Moving the scratch file over the part needs no room on the disk; across file systems the
    // move copies, and a copy that does not fit leaves the part as it was.
    platform::MoveFileWhole(scratchPath, documentPath, platform::ExistingTarget::Replace);
    QFile::remove(scratchPath);
}

} // namespace mendora
