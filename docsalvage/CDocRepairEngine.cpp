#include "docsalvage/CDocRepairEngine.h"

#include "docsalvage/DocSalvageLog.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/SectorChain.h"
#include "docsalvage/WordProcessControl.h"
#include "platform/CompoundFileLayout.h"
#include "platform/TempFolder.h"

#include <QFile>
#include <QtEndian>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace mendora {

namespace {
using namespace platform::cfb;

constexpr std::int64_t kCopyPiece = 65536;
constexpr std::int64_t kCopyBuffer = 256 * 1024;
constexpr std::int32_t kHeaderDifatBytes = kHeaderDifatEntries * 4;
constexpr std::int64_t kMiniFatStartOffset = 60;
constexpr std::int64_t kMiniFatCountOffset = 64;
constexpr std::int64_t kMiniSector = 64;

std::int32_t entryAt(const unsigned char* entries, std::int32_t index) {
    return qFromLittleEndian<std::int32_t>(entries + 4 * index);
}

// The sectors that begin before the end of an input of this length.
std::int64_t sectorsIn(std::int64_t length) {
    return length > kSector ? (length - 1) / kSector : 0;
}
} // namespace

void CDocRepairEngine::SetError(const QString& text) {
    m_error = text;
    qCWarning(lcDocSalvage) << m_sourcePath << ":" << text;
}

QString GetEngineTempFolder() {
    const QString base = platform::UserTempFolder();
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("rivtemp/");
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

void AppendFatEntries(const unsigned char* entries, std::int32_t byteCount,
                      std::vector<std::int32_t>& list) {
    const std::int32_t n = byteCount / 4;
    if (n <= 0)
        return;
    const size_t at = list.size();
    list.resize(at + static_cast<size_t>(n));
    qFromLittleEndian<std::int32_t>(entries, n, list.data() + at);
}

CDocRepairEngine::CDocRepairEngine() = default;

CDocRepairEngine::~CDocRepairEngine() {
    m_source.close();
    TerminateWord();
    const QString temp = GetEngineTempFolder();
    if (!temp.isEmpty())
        RemoveFolderTree(temp);
}

void CDocRepairEngine::readInput(std::int64_t offset, unsigned char* buf, std::int64_t len) {
    std::int64_t got = m_source.readAt(offset, buf, len);
    if (got < 0)
        got = 0;
    if (got < len)
        std::memset(buf + got, 0, static_cast<size_t>(len - got));
}

std::int32_t CDocRepairEngine::ReadSectorNumbers(const unsigned char* entries,
                                                 std::int32_t byteCount,
                                                 std::vector<std::int32_t>& list) {
    const std::int32_t n = byteCount / 4;
    if (n <= 0)
        return 0;
    for (std::int32_t i = 0; i < n; ++i) {
        setProgress(static_cast<int>(static_cast<std::int64_t>(i) * 100 / n));
        const std::int32_t entry = entryAt(entries, i);
        if (entry <= 0)
            continue;
        if (byteCount != kHeaderDifatBytes && i == 127)
            continue;
        list.push_back(entry);
    }
    return entryAt(entries, n - 1);
}

bool CDocRepairEngine::LoadAllocationTables() {
    const std::int64_t length = m_fileSize;
    if (length < kSector) {
        SetError(QStringLiteral("file too small"));
        return false;
    }
    readInput(0, m_header, kSector);
    ReadSectorNumbers(m_header + kHeaderDifatOffset, kHeaderDifatBytes, m_fatSectors);
    takeFatSectorZero();

    unsigned char sector[kSector];
    std::int32_t d = entryAt(m_header, kFirstDifatOffset / 4);
    std::unordered_set<std::int32_t> visited;
    while (d > 0) {
        visited.insert(d);
        const std::int64_t offset = (static_cast<std::int64_t>(d) + 1) * kSector;
        if (offset >= length)
            break;
        readInput(offset, sector, kSector);
        d = ReadSectorNumbers(sector, static_cast<std::int32_t>(kSector), m_fatSectors);
        if (visited.count(d))
            break;
    }

    // A chain is followed only through sectors that lie in the input, so a FAT that covers all of
    // them is complete; a DIFAT that lists FAT sectors over and over cannot make it outgrow the
    // input.
    const size_t needed = static_cast<size_t>((length + kSector - 1) / kSector);
    const size_t count = m_fatSectors.size();
    for (size_t i = 0; i < count && m_fat.size() < needed; ++i) {
        setProgress(static_cast<int>(i * 100 / count));
        const std::int32_t s = m_fatSectors[i];
        const std::int64_t offset = (static_cast<std::int64_t>(s) + 1) * kSector;
        if (s >= 0 && offset < length) {
            readInput(offset, sector, kSector);
            AppendFatEntries(sector, static_cast<std::int32_t>(kSector), m_fat);
        }
    }
    m_fatSectors.clear();
    loadMiniFat();
    return true;
}

void CDocRepairEngine::takeFatSectorZero() {
    // Sector 0 is a FAT sector wherever a writer put its FAT first, as many do; a header DIFAT
    // entry of 0 is also what a zeroed header holds, so the FAT itself has to say so: the first
    // FAT sector holds the entry of sector 0, which marks a FAT sector. Only the first 0 counts,
    // as sector 0 can be one FAT sector only.
    const unsigned char* difat = m_header + kHeaderDifatOffset;
    std::ptrdiff_t listedBefore = 0;
    std::int32_t position = 0;
    for (; position < kHeaderDifatEntries; ++position) {
        const std::int32_t entry = entryAt(difat, position);
        if (entry == 0)
            break;
        if (entry > 0)
            ++listedBefore;
    }
    const std::int32_t first = entryAt(difat, 0);
    const std::int64_t offset = (static_cast<std::int64_t>(first) + 1) * kSector;
    if (position == kHeaderDifatEntries || first < 0 || offset >= m_fileSize)
        return;
    unsigned char mark[4];
    readInput(offset, mark, sizeof mark);
    if (entryAt(mark, 0) != kFatSectorMark) {
        qCDebug(lcDocSalvage) << m_sourcePath
                              << ": sector 0 is listed as a FAT sector but not marked as one";
        return;
    }
    m_fatSectors.insert(m_fatSectors.begin() + listedBefore, 0);
}

void CDocRepairEngine::loadMiniFat() {
    const std::int64_t length = m_fileSize;
    const std::int32_t start = entryAt(m_header, kMiniFatStartOffset / 4);
    const std::int32_t count = entryAt(m_header, kMiniFatCountOffset / 4);
    // A mini stream lies inside the input, so no mini FAT needs more entries than the input has
    // mini sectors; a damaged count asks for no more than that either.
    const std::int64_t maxSectors = (length / kMiniSector + kEntriesPerSector) / kEntriesPerSector;
    const std::int64_t wanted = count > 0 && count <= maxSectors ? count : maxSectors;
    unsigned char sector[kSector];
    for (const std::int32_t s : FollowChain(m_fat, start, sectorsIn(length), wanted)) {
        readInput((static_cast<std::int64_t>(s) + 1) * kSector, sector, kSector);
        AppendFatEntries(sector, static_cast<std::int32_t>(kSector), m_miniFat);
    }
}

CDocRepairEngine::MiniStream CDocRepairEngine::miniStreamOf(std::int32_t rootStart,
                                                            std::uint32_t rootSize) {
    MiniStream mini;
    const std::int64_t sectors = sectorsIn(m_fileSize);
    // A root entry without a size has a damaged one: its chain alone tells where it ends.
    const std::int64_t wanted = rootSize > 0 ? (rootSize + kSector - 1) / kSector : sectors;
    mini.sectors = FollowChain(m_fat, rootStart, sectors, wanted);
    mini.length = static_cast<std::int64_t>(mini.sectors.size()) * kSector;
    if (rootSize > 0)
        mini.length = std::min<std::int64_t>(mini.length, rootSize);
    return mini;
}

CDocRepairEngine::ChainFile CDocRepairEngine::copyMiniChain(std::int32_t start, std::uint32_t size,
                                                            const MiniStream& mini) {
    const std::int64_t units = (mini.length + kMiniSector - 1) / kMiniSector;
    const std::int64_t wanted = (static_cast<std::int64_t>(size) + kMiniSector - 1) / kMiniSector;
    const std::vector<std::int32_t> chain = FollowChain(m_miniFat, start, units, wanted);
    if (chain.empty()) {
        qCWarning(lcDocSalvage) << m_sourcePath << ": mini sector" << start
                                << "lies outside the mini stream of" << mini.length << "bytes";
        return {};
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(chain.size() * kMiniSector));
    unsigned char piece[kMiniSector];
    for (const std::int32_t m : chain) {
        const std::int64_t at = static_cast<std::int64_t>(m) * kMiniSector;
        const std::int64_t offset =
            (static_cast<std::int64_t>(mini.sectors[static_cast<size_t>(at / kSector)]) + 1) *
                kSector +
            at % kSector;
        if (offset >= m_fileSize)
            break;
        readInput(offset, piece, kMiniSector);
        bytes.append(reinterpret_cast<const char*>(piece), kMiniSector);
    }
    if (bytes.size() < static_cast<qsizetype>(size))
        qCWarning(lcDocSalvage) << m_sourcePath << ": the mini stream holds" << bytes.size()
                                << "bytes of a stream of" << size << "from mini sector" << start;
    bytes.truncate(std::min<qsizetype>(bytes.size(), size));

    const QString folder = GetEngineTempFolder();
    if (folder.isEmpty())
        return {QString(), true};
    const QString path = folder + NewGuidString();
    QFile out(path);
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        qCWarning(lcDocSalvage) << "cannot write the stream from mini sector" << start << ":"
                                << out.errorString();
        QFile::remove(path);
        return {QString(), true};
    }
    return {path, false};
}

QString CDocRepairEngine::ExtractChain(std::int32_t startSector) {
    return copyChain(startSector).path;
}

CDocRepairEngine::ChainFile CDocRepairEngine::copyChain(std::int32_t startSector) {
    const std::int64_t length = m_fileSize;
    if (startSector < 0 || (static_cast<std::int64_t>(startSector) + 1) * kSector > length)
        return {};
    const QString folder = GetEngineTempFolder();
    if (folder.isEmpty())
        return {QString(), true};
    const QString path = folder + NewGuidString();
    QFile out(path);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qCWarning(lcDocSalvage) << "cannot create a chain file:" << out.errorString();
        return {QString(), true};
    }

    // A chain can visit each sector at most once, so a bit per sector bounds every loop.
    std::vector<bool> copied(static_cast<size_t>(length / kSector + 1), false);
    // Sectors that follow each other in the input are read as one run, and the runs are
    // gathered into one buffer that is written in large pieces: a read and a write per 512 bytes
    // would cost far more than the copying itself.
    // No larger than the input, so a short file costs no large buffer.
    const std::int64_t capacity = std::min(kCopyBuffer, (length + kSector - 1) / kSector * kSector);
    const auto buf = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(capacity));
    std::int64_t pending = 0;
    std::int64_t runStart = 0;
    std::int64_t runLength = 0;
    bool ok = true;
    auto flush = [&] {
        if (pending > 0 && out.write(reinterpret_cast<const char*>(buf.get()), pending) != pending)
            ok = false;
        pending = 0;
        return ok;
    };
    auto readRun = [&] {
        if (runLength > 0) {
            readInput(runStart, buf.get() + pending, runLength);
            pending += runLength;
            runLength = 0;
        }
    };

    std::int64_t s = startSector;
    std::int64_t last = 0;
    std::int32_t next = 0;
    for (;;) {
        const std::int64_t offset = (s + 1) * kSector;
        const size_t index = static_cast<size_t>(s + 1);
        if (index < copied.size() && copied[index])
            break;
        if (offset >= length)
            break;
        copied[index] = true;
        if (offset != runStart + runLength || pending + runLength + kSector > capacity) {
            readRun();
            if (pending + kSector > capacity && !flush())
                break;
            runStart = offset;
        }
        runLength += kSector;
        last = offset;
        if (s >= 0 && s < static_cast<std::int64_t>(m_fat.size())) {
            next = m_fat[static_cast<size_t>(s)];
            if (next >= 0) {
                s = next;
                continue;
            }
        }
        break;
    }
    readRun();
    flush();

    if (ok && last != 0 && next != kEndOfChain) {
        for (std::int64_t pos = last + kSector; pos < length;) {
            const std::int64_t n = std::min({kCopyPiece, capacity, length - pos});
            readInput(pos, buf.get(), n);
            if (out.write(reinterpret_cast<const char*>(buf.get()), n) != n) {
                ok = false;
                break;
            }
            pos += n;
        }
    }
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        // A file error (a full disk) ends this step as a failure rather than a half stream.
        qCWarning(lcDocSalvage) << "cannot write the chain from sector" << startSector << ":"
                                << out.errorString();
        QFile::remove(path);
        return {QString(), true};
    }
    return {path, false};
}

} // namespace mendora
