#include "docsalvage/CDocRepairEngineRebuild.h"

#include "docsalvage/AttemptScratch.h"
#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/DocSalvageLog.h"
#include "docsalvage/FileUtils.h"
#include "platform/CompoundFileLayout.h"
#include "platform/InputRead.h"
#include "platform/WholeFileCopy.h"
#include "resources/EmptyWordDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

namespace mendora {

namespace {

using namespace platform::cfb;

constexpr std::int64_t kBlock = 65536;
constexpr int kDirectoryEntries = 512;
constexpr int kNameBytes = 64;

// The order in which the scan copies the chains of the streams it found.
enum Stream { Data, Table1, Table0, WordDocument, StreamCount };
const std::array<QString, StreamCount> kStreamNames = {
    QStringLiteral("Data"), QStringLiteral("1Table"), QStringLiteral("0Table"),
    QStringLiteral("WordDocument")};

QString entryName(const unsigned char* entry) {
    QString name;
    for (int i = 0; i < kNameBytes / 2; ++i) {
        const auto unit = qFromLittleEndian<char16_t>(entry + 2 * i);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

} // namespace

bool CopyFileToStream(platform::StorageStream& stream, platform::ExclusiveFile& file) {
    const std::int64_t n = file.size();
    if (n < 0)
        return false;
    const std::int64_t blocks = n / kBlock;
    const std::int64_t remainder = n % kBlock;
    std::vector<unsigned char> buf(kBlock);
    // A piece read or written short would leave the template's bytes inside the salvaged stream.
    auto copy = [&](std::int64_t offset, std::int64_t len) {
        return file.readAt(offset, buf.data(), len) == len && stream.write(buf.data(), len);
    };
    stream.seek(0);
    for (std::int64_t i = 0; i < blocks; ++i) {
        if (!copy(i * kBlock, kBlock))
            return false;
    }
    return remainder == 0 || copy(blocks * kBlock, remainder);
}

bool WriteStreamFromFile(platform::StructuredStorage& storage, const QString& name,
                         const QString& path) {
    platform::StorageStream stream;
    platform::StorageResult result = storage.openStream(name, stream);
    if (result == platform::StorageResult::NotFound)
        result = storage.createStream(name, stream);
    if (result != platform::StorageResult::Ok) {
        qCWarning(lcDocSalvage) << "cannot open or create the stream" << name;
        return false;
    }
    platform::ExclusiveFile file;
    if (!file.open(path, platform::ExclusiveFile::Mode::Read)) {
        qCWarning(lcDocSalvage) << "cannot open the chain file for" << name;
        return false;
    }
    const bool copied = CopyFileToStream(stream, file);
    file.close();
    const bool committed = stream.commit();
    stream.release();
    if (!copied || !committed)
        qCWarning(lcDocSalvage) << "cannot write the stream" << name;
    return copied && committed;
}

bool WriteTemplate(const QString& path) {
    platform::ExclusiveFile file;
    if (!file.open(path, platform::ExclusiveFile::Mode::CreateReadWrite)) {
        qCWarning(lcDocSalvage) << "cannot create the template" << path;
        return false;
    }
    const auto size = static_cast<std::int64_t>(resources::EmptyWordDocumentSize());
    bool written = file.writeAt(0, resources::EmptyWordDocumentData(), size);
    written = file.close() && written;
    // A half-written template would only be opened as a broken storage later.
    if (!written) {
        qCWarning(lcDocSalvage) << "cannot write the template" << path;
        QFile::remove(path);
    }
    return written;
}

bool IsRootEntryName(const unsigned char* bytes) {
    static constexpr unsigned char kRootEntry[20] = {'R', 0, 'o', 0, 'o', 0, 't', 0, ' ', 0,
                                                     'E', 0, 'n', 0, 't', 0, 'r', 0, 'y', 0};
    return std::memcmp(bytes, kRootEntry, sizeof kRootEntry) == 0;
}

bool CDocRepairEngine::Repair(const QString& source, platform::ProgressBar* progress,
                              platform::StatusText* status, const QString& destFolder) {
    try {
        const QString temp = GetEngineTempFolder();
        m_destFolder = destFolder;
        // Without a private temporary folder there is nowhere safe to work: no copy, no
        // template, and every rebuild gives nothing.
        m_templatePath = temp.isEmpty() ? QString() : temp + NewGuidString();
        m_progress = progress;
        m_status = status;
        m_sourcePath = source;

        // Only a regular file is read: opening a named pipe or a device would wait forever.
        const bool regular = QFileInfo(source).isFile();
        const QString copyPath = temp.isEmpty() ? QString() : temp + NewGuidString() + ".doc";
        // Never overwrites. A copy that could not be made whole (a full temporary folder) is
        // gone, and the office gets nothing: a cut copy that it opens and saves would pass for
        // the repaired document.
        const bool copied =
            regular && !copyPath.isEmpty() && platform::CopyInputFile(source, copyPath);

        if (!regular || !m_source.open(source, platform::ExclusiveFile::Mode::Read)) {
            SetError(QStringLiteral("Unable to open source file"));
            return false;
        }
        // Offsets are 32-bit signed; a larger input is read as far as they reach.
        m_fileSize = static_cast<std::uint32_t>(
            std::min<std::int64_t>(m_source.size(), std::numeric_limits<std::int32_t>::max()));

        if (copied) {
            const bool saved = OpenAndSaveWithWord(copyPath);
            QFile::remove(copyPath);
            if (saved)
                return true;
        }

        WriteTemplate(m_templatePath);

        unsigned char dirStart[4];
        readInput(kDirectoryStartOffset, dirStart, sizeof dirStart);
        m_dirStart = qFromLittleEndian<std::int32_t>(dirStart);

        if (!LoadAllocationTables())
            return false;

        // What an attempt leaves (its chains, its rebuilt document) goes when it ends: no later
        // step reads it, and a file with many directories would otherwise fill the disk.
        if (m_dirStart != 0) {
            const AttemptScratch scratch(temp);
            const QString chain = ExtractChain(m_dirStart);
            platform::ExclusiveFile directory;
            if (directory.open(chain, platform::ExclusiveFile::Mode::ReadWrite)) {
                const bool saved = ScanDirectory(0, directory);
                directory.close();
                QFile::remove(chain);
                if (saved)
                    return true;
            }
        }

        std::vector<std::int32_t> offsets;
        if (!FindRootEntries(offsets)) {
            SetError(QStringLiteral("No root entry found"));
            return false;
        }
        for (const std::int32_t offset : offsets) {
            const AttemptScratch scratch(temp);
            if (ScanDirectory(offset, m_source))
                break;
        }
        return true;
    } catch (const std::exception&) {
        // Out of memory on a huge input ends the repair as a failure, never the program.
        return false;
    }
}

bool CDocRepairEngine::ScanDirectory(std::int32_t offset, platform::ExclusiveFile& file) {
    std::vector<unsigned char> buf(kBlock, 0);
    if (offset >= 0)
        file.readAt(offset, buf.data(), kBlock); // a short read leaves zeros behind the data

    std::array<std::int32_t, StreamCount> starts;
    starts.fill(-1);
    std::array<std::uint32_t, StreamCount> sizes{};
    for (int e = 0; e < kDirectoryEntries; ++e) {
        const unsigned char* entry = buf.data() + e * kEntrySize;
        if (qFromLittleEndian<std::uint16_t>(entry + kNameLengthOffset) >= kNameBytes ||
            entry[kTypeOffset] != kStreamType)
            continue;
        const QString name = entryName(entry);
        for (int s = 0; s < StreamCount; ++s) {
            if (name == kStreamNames[s] && starts[s] == -1) {
                starts[s] = qFromLittleEndian<std::int32_t>(entry + kStartOffset);
                sizes[s] = qFromLittleEndian<std::uint32_t>(entry + kSizeOffset);
            }
        }
    }

    // The directory's first entry is its root, whose stream is the mini stream. A size of 0 with
    // a start sector is no stream size but a damaged field, so such a stream is followed through
    // the FAT as one of unknown size.
    std::optional<MiniStream> mini;
    auto inMiniStream = [](std::uint32_t size) { return size > 0 && size < kMiniStreamCutoff; };
    const unsigned char* root = buf.data();
    const bool hasRoot = root[kTypeOffset] == kRootType || IsRootEntryName(root);

    std::array<QString, StreamCount> paths;
    for (int s = 0; s < StreamCount; ++s) {
        if (starts[s] < 0)
            continue;
        if (inMiniStream(sizes[s]) && !mini) {
            mini = hasRoot ? miniStreamOf(qFromLittleEndian<std::int32_t>(root + kStartOffset),
                                          qFromLittleEndian<std::uint32_t>(root + kSizeOffset))
                           : MiniStream{};
        }
        const ChainFile chain = inMiniStream(sizes[s]) ? copyMiniChain(starts[s], sizes[s], *mini)
                                                       : copyChain(starts[s]);
        if (chain.writeFailed) {
            // Without it the stream would keep the template's bytes: no document at all.
            for (const QString& path : paths) {
                if (!path.isEmpty())
                    QFile::remove(path);
            }
            return false;
        }
        paths[s] = chain.path;
    }
    const QString document =
        RebuildDocument(paths[Table1], paths[WordDocument], paths[Data], paths[Table0]);
    if (document.isEmpty())
        return false;
    return OpenAndSaveWithWord(document);
}

QString CDocRepairEngine::RebuildDocument(const QString& table1Path,
                                          const QString& wordDocumentPath, const QString& dataPath,
                                          const QString& table0Path) {
    if (table1Path.isEmpty() && wordDocumentPath.isEmpty() && dataPath.isEmpty() &&
        table0Path.isEmpty())
        return QString();
    const QString temp = GetEngineTempFolder();
    if (temp.isEmpty() || m_templatePath.isEmpty())
        return QString();
    const QString document = temp + NewGuidString() + ".doc";
    QFile::remove(document);
    // The office would open and save anything left here as the user's document, so a document
    // that any write of the rebuild missed is removed rather than handed on.
    auto fail = [&document](const char* why) {
        qCWarning(lcDocSalvage) << "no rebuilt document:" << why;
        QFile::remove(document);
        return QString();
    };
    if (!platform::CopyFileWhole(m_templatePath, document, platform::ExistingTarget::Replace))
        return fail("the template cannot be copied");

    platform::StructuredStorage storage;
    if (!storage.open(document))
        return fail("the copy of the template does not open as a compound file");
    bool written = true;
    const std::array<std::pair<QString, QString>, 4> streams = {{
        {QStringLiteral("1Table"), table1Path},
        {QStringLiteral("WordDocument"), wordDocumentPath},
        {QStringLiteral("Data"), dataPath},
        {QStringLiteral("0Table"), table0Path},
    }};
    for (const auto& [name, path] : streams) {
        if (path.isEmpty())
            continue;
        written = written && WriteStreamFromFile(storage, name, path);
        QFile::remove(path);
    }
    written = written && storage.commit();
    storage.release();
    if (!written)
        return fail("a stream or the commit was not written");
    return document;
}

bool CDocRepairEngine::FindRootEntries(std::vector<std::int32_t>& offsets) {
    const std::int64_t length = m_fileSize;
    std::vector<unsigned char> buf(kBlock);
    int found = 0;
    // Tests every whole 512-byte piece of len bytes at start; false once the bound is passed.
    auto search = [&](std::int64_t start, std::int64_t len) {
        readInput(start, buf.data(), len);
        for (std::int64_t k = 0; k < len / kSector; ++k) {
            if (!IsRootEntryName(buf.data() + k * kSector))
                continue;
            const std::int64_t offset = start + k * kSector;
            if (found == kMaxRootEntryAttempts) {
                qCWarning(lcDocSalvage)
                    << m_sourcePath << ": more than" << kMaxRootEntryAttempts
                    << "\"Root Entry\" sectors; those from offset" << offset << "on are not tried";
                return false;
            }
            offsets.push_back(static_cast<std::int32_t>(offset));
            ++found;
        }
        return true;
    };
    const std::int64_t blocks = length / kBlock;
    const std::int64_t remainder = length % kBlock;
    bool more = true;
    for (std::int64_t b = 0; b < blocks && more; ++b)
        more = search(b * kBlock, kBlock);
    if (more && remainder != 0)
        search(length - remainder, remainder);
    return !offsets.empty();
}

} // namespace mendora
