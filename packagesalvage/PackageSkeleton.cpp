#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/AddFolderToZip.h"
#include "docsalvage/FileUtils.h"
#include "packagesalvage/PackageLog.h"
#include "packagesalvage/PartFiles.h"
#include "packagesalvage/ReferenceDropper.h"
#include "packagesalvage/WatchedZipFile.h"
#include "platform/TextModeFile.h"
#include "platform/WholeFileCopy.h"
#include "resources/PackageParts.h"

#include <QFile>

#include <minizip/zip.h>

#include <cctype>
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

// Finds the attribute values that a stripping pass empties: told the bytes of a line in order,
// it says which byte opens such a value.
class ValueOpening {
public:
    virtual ~ValueOpening() = default;
    virtual void startLine() = 0;
    // The quote that closes the value when c opens one, else 0.
    virtual char opens(unsigned char c) = 0;
};

// A value that follows a fixed marker ending in its opening double quote.
class MarkerOpening : public ValueOpening {
public:
    explicit MarkerOpening(const char* marker)
        : m_marker(marker), m_length(std::strlen(marker)), m_fallback(m_length + 1, 0) {
        // The longest proper prefix of the marker that ends each of its prefixes, so a partial
        // match that breaks off goes on from there rather than from the start.
        for (std::size_t i = 1, k = 0; i < m_length; ++i) {
            while (k > 0 && m_marker[i] != m_marker[k])
                k = m_fallback[k];
            if (m_marker[i] == m_marker[k])
                ++k;
            m_fallback[i + 1] = k;
        }
    }
    void startLine() override { m_matched = 0; }
    char opens(unsigned char c) override {
        while (m_matched > 0 && c != static_cast<unsigned char>(m_marker[m_matched]))
            m_matched = m_fallback[m_matched];
        if (c == static_cast<unsigned char>(m_marker[m_matched]) && ++m_matched == m_length) {
            m_matched = 0;
            return '"';
        }
        return 0;
    }

private:
    const char* m_marker;
    std::size_t m_length;
    std::vector<std::size_t> m_fallback;
    std::size_t m_matched = 0;
};

// The value of any attribute of the relationships namespace, which Word's markup binds to the
// prefix "r": r:id of links, headers and objects, r:embed and r:link of pictures, the r:dm, r:lo,
// r:qs and r:cs of diagrams. Each names a relationship that the rebuilt package does not hold,
// or worse, one of its fixed relationships of another kind.
class RelationshipAttributeOpening : public ValueOpening {
public:
    void startLine() override { m_state = State::Boundary; }
    char opens(unsigned char c) override {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        switch (m_state) {
        case State::Boundary:
            m_state = space ? State::Boundary : c == 'r' ? State::Prefix : State::Other;
            return 0;
        case State::Prefix:
            m_state = c == ':' ? State::Colon : space ? State::Boundary : State::Other;
            return 0;
        case State::Colon:
        case State::Name:
            if (isNameByte(c))
                m_state = State::Name;
            else if (m_state == State::Name && (c == '=' || space))
                m_state = c == '=' ? State::Equals : State::AfterName;
            else
                m_state = space ? State::Boundary : State::Other;
            return 0;
        case State::AfterName:
            m_state = c == '=' ? State::Equals : space ? State::AfterName : State::Other;
            return 0;
        case State::Equals:
            if (c == '"' || c == '\'') {
                m_state = State::Other;
                return static_cast<char>(c);
            }
            m_state = space ? State::Equals : State::Other;
            return 0;
        case State::Other:
            m_state = space ? State::Boundary : State::Other;
            return 0;
        }
        return 0;
    }

private:
    enum class State { Boundary, Prefix, Colon, Name, AfterName, Equals, Other };
    static bool isNameByte(unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80;
    }
    State m_state = State::Boundary;
};

// The text-mode scratch file as the last sink of a stripping pass.
class TextModeSink : public ByteSink {
public:
    explicit TextModeSink(platform::TextModeFile& file) : m_file(file) {}
    bool write(const char* data, std::size_t length) override {
        return m_file.writeBytes(data, static_cast<qsizetype>(length));
    }

private:
    platform::TextModeFile& m_file;
};

// Empties every value that the opening finds and drops the line ends, reading the part in
// pieces: a part is as long as its entry may inflate to, and one line can be all of it, so no
// line is ever held whole. A line's trailing CR goes with its LF. A value whose closing quote
// does not come before the line's end or the next "<" is copied back unchanged from the part.
class IdValueStripper {
public:
    IdValueStripper(ValueOpening& opening, std::FILE* document, ByteSink& out,
                    platform::ProgressBar* progress)
        : m_opening(opening), m_document(document), m_out(out), m_progress(progress) {
        m_pending.reserve(kPiece);
        m_opening.startLine();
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
    static constexpr std::size_t kPiece = 65536;

    bool put(unsigned char c) {
        m_pending.push_back(static_cast<char>(c));
        return m_pending.size() < kPiece || flush();
    }
    bool flush() {
        const bool ok = m_pending.empty() || m_out.write(m_pending.data(), m_pending.size());
        m_pending.clear();
        return ok;
    }

    bool take(unsigned char c, std::int64_t offset) {
        m_lineHasBytes = true;
        if (m_quote == 0) {
            m_quote = m_opening.opens(c);
            m_valueStart = offset + 1;
            m_valueEnd = m_valueStart;
            return put(c);
        }
        if (c == static_cast<unsigned char>(m_quote)) {
            m_quote = 0;
            return put(c);
        }
        if (c == '<') {
            // No value holds a tag start: the quote was never closed, and what follows is
            // markup, not a value.
            const bool ok = copyBack(m_valueStart, m_valueEnd);
            m_quote = 0;
            return ok && take(c, offset);
        }
        m_valueEnd = offset + 1;
        return true;
    }

    bool endLine() {
        if (m_progress)
            m_progress->step();
        bool ok = true;
        if (m_quote != 0)
            ok = copyBack(m_valueStart, m_valueEnd);
        m_quote = 0;
        m_opening.startLine();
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
            if (!m_out.write(buf.data(), static_cast<std::size_t>(n)))
                return false;
            from += n;
        }
        return true;
    }

    ValueOpening& m_opening;
    std::FILE* m_document;
    ByteSink& m_out;
    platform::ProgressBar* m_progress;
    std::string m_pending;
    // The quote that closes the value being emptied; 0 outside a value.
    char m_quote = 0;
    std::int64_t m_valueStart = 0;
    std::int64_t m_valueEnd = 0;
    bool m_heldCr = false;
    bool m_lineHasBytes = false;
};

// Rewrites the document part through the scratch file with every value that the opening finds
// emptied and, when asked, the references that the office refuses without their part dropped.
void stripIds(const QString& documentPath, ValueOpening& opening, bool dropRefusedReferences,
              platform::ProgressBar* progress) {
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

    TextModeSink file(scratch);
    ReferenceDropper dropper(file);
    ByteSink& out = dropRefusedReferences ? static_cast<ByteSink&>(dropper) : file;
    IdValueStripper stripper(opening, document.get(), out, progress);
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
    if (std::ferror(document.get()) || !stripper.finish() || !dropper.finish())
        ok = false;
    if (dropper.dropped() > 0)
        qCInfo(lcPackage) << "rebuilt document part" << documentPath << "loses" << dropper.dropped()
                          << "header, footer, note or comment reference tags: their parts are "
                             "not in the rebuilt package";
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
    MarkerOpening embed("embed=\"");
    stripIds(documentPath, embed, false, m_progress);
}

void CDocxRepairEngine::StripRelationshipIds(const QString& documentPath) {
    RelationshipAttributeOpening relationship;
    stripIds(documentPath, relationship, true, m_progress);
}

} // namespace mendora
