#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/CPathCreator.h"
#include "packagesalvage/ArchiveReader.h"
#include "packagesalvage/EntryEvidence.h"
#include "packagesalvage/PackageLog.h"
#include "packagesalvage/PartFiles.h"
#include "packagesalvage/TolerantInflater.h"
#include "packagesalvage/ZipRecords.h"
#include "platform/AnsiCodePage.h"

#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace mendora {

namespace {

constexpr std::int64_t kBlockSize = 65536;
constexpr std::size_t kCentralRecordSize = kCentralHeaderSize;
constexpr std::size_t kArchiveEndSize = kEndRecordSize;
// What confirming the data that records state may read in all, per byte of input, on top of a
// fixed allowance: the data of an intact package is read once at most.
constexpr std::int64_t kConfirmBytesPerByte = 2;
constexpr std::int64_t kConfirmAllowance = 16 * 1024 * 1024;

// The central directory and end records start from these and get their variable fields stored
// afresh for every entry.
constexpr std::array<unsigned char, kCentralRecordSize> kCentralTemplate = {0x50, 0x4B, 0x01, 0x02};
constexpr std::array<unsigned char, kArchiveEndSize> kEndTemplate = {0x50, 0x4B, 0x05, 0x06, 0, 0,
                                                                     0,    0,    1,    0,    1, 0};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file; false when the close reports a write that did not reach the disk.
bool closeFile(FilePtr& file) {
    return !file || std::fclose(file.release()) == 0;
}

// Opens the file for writing from its start, creating it when missing. An old file is not
// truncated here: cutting a file to zero and closing it makes the file system write it back at
// once, which for the one-entry archive rewritten per entry, or a part named again by each of
// thousands of headers, costs more than the salvage itself. finishRewrite cuts it to what was
// written.
FilePtr openForRewrite(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return FilePtr();
    std::FILE* f = ::fdopen(fd, "r+b");
    if (!f)
        ::close(fd);
    return FilePtr(f);
}

// Flushes the file and cuts off what an older, longer content left behind it.
bool finishRewrite(std::FILE* f) {
    if (std::fflush(f) != 0)
        return false;
    const off_t end = ::ftello(f);
    return end >= 0 && ::ftruncate(::fileno(f), end) == 0;
}

QString withSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The name as the 8-bit bytes it was read from; the low byte of each unit where a character
// has no byte in the code page.
QByteArray nameInCodePage(const QString& name) {
    if (const std::optional<QByteArray> ansi = platform::ToAnsi(name))
        return *ansi;
    QByteArray bytes;
    for (const QChar c : name)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return bytes;
}

// Writes the 30 fixed bytes of a local header from the record, then the name padded to its length.
bool writeLocalHeader(std::FILE* out, const LocalHeaderRecord& record, const QByteArray& name) {
    unsigned char fixed[kLocalHeaderSize] = {};
    WriteLE32(fixed, record.signature);
    WriteLE16(fixed + 4, record.versionNeeded);
    WriteLE16(fixed + 6, record.flags);
    WriteLE16(fixed + 8, record.method);
    WriteLE16(fixed + 10, record.time);
    WriteLE16(fixed + 12, record.date);
    WriteLE32(fixed + 14, record.crc);
    WriteLE32(fixed + 18, record.compressedSize);
    WriteLE32(fixed + 22, record.uncompressedSize);
    WriteLE16(fixed + 26, record.nameLength);
    WriteLE16(fixed + 28, record.extraLength);
    QByteArray nameBytes(record.nameLength, '\0');
    std::memcpy(nameBytes.data(), name.constData(),
                static_cast<std::size_t>(std::min(name.size(), nameBytes.size())));
    return std::fwrite(fixed, 1, sizeof fixed, out) == sizeof fixed &&
           std::fwrite(nameBytes.constData(), 1, static_cast<std::size_t>(nameBytes.size()), out) ==
               static_cast<std::size_t>(nameBytes.size());
}

// A signature that starts in the last bytes of one block and ends in the next: the bytes on
// either side of the seam are joined and searched for the starts that neither block holds whole.
class SignatureSeam {
public:
    void join(CDocxRepairEngine& engine, const unsigned char* block, std::int64_t length,
              std::int64_t offset) {
        if (m_held == 0 || m_end != offset)
            return;
        const std::int64_t taken = std::min(length, kCarried);
        std::memcpy(m_bytes.data() + m_held, block, static_cast<std::size_t>(taken));
        engine.RecordSignatures(m_bytes.data(), m_held + taken, offset - m_held);
    }
    void keep(const unsigned char* block, std::int64_t length, std::int64_t offset) {
        m_held = std::min(length, kCarried);
        std::memcpy(m_bytes.data(), block + length - m_held, static_cast<std::size_t>(m_held));
        m_end = offset + length;
    }

private:
    // Bytes that a signature can have on one side of the seam.
    static constexpr std::int64_t kCarried = kSignatureSize - 1;
    std::array<unsigned char, 2 * kCarried> m_bytes{};
    std::int64_t m_held = 0;
    std::int64_t m_end = -1;
};

struct UnzipCloser {
    void operator()(void* z) const { unzClose(z); }
};

bool HoldsNonZeroByte(const unsigned char* data, std::int64_t length) {
    return std::any_of(data, data + length, [](unsigned char b) { return b != 0; });
}

// Names of one part compare as OOXML part names do: letters without regard to case.
QString PartKey(const QString& name) {
    return AsPath(name).toLower();
}

} // namespace

std::vector<unsigned char>& CDocxRepairEngine::blockBuffer() {
    if (m_block.size() != static_cast<std::size_t>(kBlockSize))
        m_block.assign(static_cast<std::size_t>(kBlockSize), 0);
    return m_block;
}

bool CDocxRepairEngine::OpenInputFile(const QString& path) {
    m_input.m_handle.close();
    return m_input.m_handle.open(path, platform::ExclusiveFile::Mode::Read);
}

std::int64_t CDocxRepairEngine::readInput(std::int64_t offset, unsigned char* buf,
                                          std::int64_t len) {
    const std::int64_t n = m_input.m_handle.readAt(offset, buf, len);
    if (n < 0)
        m_fileError = true;
    return n;
}

bool CDocxRepairEngine::ScanPackage() {
    m_fileError = false;
    const std::int64_t size = m_input.m_handle.size();
    m_wholeDataEnd = -1;
    m_claimedEnd = -1;
    m_inputCut.reset();
    m_heldParts.clear();
    m_directory.clear();
    m_explained = ByteRanges();
    m_confirmBudget = kConfirmBytesPerByte * size + kConfirmAllowance;
    m_inflationBudget = InflationBudget(size);
    const std::int64_t count = size / kBlockSize;
    const std::int64_t rest = size % kBlockSize;
    std::vector<unsigned char>& block = blockBuffer();
    // The last bytes of each block are kept for the next, so that a signature running across
    // two blocks is found as well.
    SignatureSeam seam;
    const auto record = [&](std::int64_t offset, std::int64_t n) {
        seam.join(*this, block.data(), n, offset);
        RecordSignatures(block.data(), n, offset);
        seam.keep(block.data(), n, offset);
    };
    for (std::int64_t i = 0; i < count && !m_fileError; ++i) {
        if (i >= 1 && m_progress)
            m_progress->setPosition(static_cast<int>(i * 100 / count));
        const std::int64_t n = readInput(i * kBlockSize, block.data(), kBlockSize);
        if (n > 0)
            record(i * kBlockSize, n);
    }
    if (rest > 0 && !m_fileError) {
        const std::int64_t n = readInput(size - rest, block.data(), rest);
        if (n > 0)
            record(size - rest, n);
    }
    const QString temp = GetTempFolder();
    if (!m_fileError)
        readPackageDirectory();
    if (!m_fileError && !temp.isEmpty())
        SalvageAllEntries(temp + QStringLiteral("TempDirPomel/"));
    explainRecords();
    if (!m_fileError)
        explainPictures();
    return !m_fileError;
}

void CDocxRepairEngine::RecordSignatures(const unsigned char* block, std::int64_t length,
                                         std::int64_t offset) {
    const std::int64_t last = length - kSignatureSize;
    std::int64_t j = 0;
    while (j <= last) {
        const void* p = std::memchr(block + j, 'P', static_cast<std::size_t>(last - j + 1));
        if (!p)
            return;
        j = static_cast<const unsigned char*>(p) - block;
        if (block[j + 1] == 'K') {
            if (block[j + 2] == 3 && block[j + 3] == 4)
                m_localHeaders.push_back(offset + j);
            else if (block[j + 2] == 7 && block[j + 3] == 8)
                m_descriptors.push_back(offset + j);
            else if (block[j + 2] == 1 && block[j + 3] == 2)
                m_centralHeaders.push_back(offset + j);
            else if (block[j + 2] == 5 && block[j + 3] == 6)
                m_endRecords.push_back(offset + j);
        }
        ++j;
    }
}

void CDocxRepairEngine::SalvageAllEntries(const QString& folder) {
    // The entries of the package's directory whose local header was lost, in file order among
    // the headers found.
    auto stated = m_directory.cbegin();
    const auto salvageLostBefore = [&](std::int64_t offset) {
        for (; stated != m_directory.cend() && stated->headerOffset < offset && !m_fileError;
             ++stated)
            if (stated->headerLost && stated->extentHolds && stated->headerOffset >= m_wholeDataEnd)
                salvageStatedEntry(folder, *stated);
    };
    for (const std::int64_t offset : m_localHeaders) {
        if (m_fileError)
            return;
        salvageLostBefore(offset);
        // An embedded package stored in an entry brings its own headers: they belong to that
        // entry's data once the entry was salvaged whole, or where the package's directory states
        // that data, and their names would replace the package's own parts.
        if (offset < m_wholeDataEnd || insideStatedEntry(offset))
            continue;
        SalvageEntryAt(folder, offset);
    }
    salvageLostBefore(std::numeric_limits<std::int64_t>::max());
}

bool CDocxRepairEngine::SalvageEntryAt(const QString& folder, std::int64_t headerOffset) {
    const std::int64_t size = m_input.m_handle.size();
    if (headerOffset < 0 || headerOffset + 32 > size)
        return false;
    // Bytes past the end of the input stay zero, so a cut name ends where the input ends.
    unsigned char header[kHeaderReadSize] = {};
    if (readInput(headerOffset, header, kHeaderReadSize) < 32)
        return false;
    LocalHeaderRecord record;
    if (!ParseLocalHeader(header, record))
        return false;
    QString name;
    std::int64_t dataOffset = headerOffset;
    ReadEntryName(name, dataOffset, header, record);
    // The header and its name are the package's structure, whatever becomes of the entry.
    m_explained.Add(headerOffset, std::min(dataOffset, size));
    if (!IsContainedEntryName(name))
        return false;
    // A header inside the bytes that an earlier entry states as its own may be one of a package
    // stored there: it adds a part, but never replaces one the package already holds.
    if (headerOffset < m_claimedEnd && m_heldParts.contains(PartKey(name))) {
        qCInfo(lcPackage) << "header at" << headerOffset << "inside an earlier entry's data names"
                          << name << "again: the part already salvaged stays";
        return false;
    }
    if (record.method == 8)
        return SalvageDeflatedEntry(name, dataOffset, record, folder);
    return SalvageStoredEntry(name, dataOffset, record, folder);
}

void CDocxRepairEngine::FindDataDescriptor(std::int64_t dataOffset, std::uint32_t& crc,
                                           std::uint32_t& compressedSize,
                                           std::uint32_t& uncompressedSize) {
    // The scan appends offsets in file order, so the list is sorted: one search per entry keeps
    // the salvage linear in headers times the log of descriptors.
    const auto it = std::upper_bound(m_descriptors.begin(), m_descriptors.end(), dataOffset);
    if (it == m_descriptors.end())
        return;
    // A descriptor cut by the end of the input yields zero for its missing bytes.
    unsigned char d[16] = {};
    readInput(*it, d, sizeof d);
    crc = ReadLE32(d + 4);
    compressedSize = ReadLE32(d + 8);
    uncompressedSize = ReadLE32(d + 12);
}

std::int64_t CDocxRepairEngine::copyUntilSignature(std::int64_t offset, std::FILE* out,
                                                   int firstStart) {
    const std::int64_t size = m_input.m_handle.size();
    std::vector<unsigned char>& block = blockBuffer();
    std::int64_t written = 0;
    std::int64_t start = firstStart;
    while (offset < size) {
        const std::int64_t n = readInput(offset, block.data(), kBlockSize);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        std::int64_t len = n;
        const bool found = FindNextSignature(block.data(), len, start);
        start = 0;
        // A signature may start in the last bytes read and end in the next block: those bytes
        // are read again at the start of the next one.
        if (!found && offset + n < size && n > kSignatureSize)
            len = n - (kSignatureSize - 1);
        if (len > 0 && std::fwrite(block.data(), 1, static_cast<std::size_t>(len), out) !=
                           static_cast<std::size_t>(len))
            return -1;
        if (!m_wroteData)
            m_wroteData = HoldsNonZeroByte(block.data(), len);
        written += len;
        if (found)
            break;
        offset += len;
    }
    return written;
}

std::int64_t
CDocxRepairEngine::readRange(std::int64_t offset, std::int64_t length,
                             const std::function<bool(const unsigned char*, std::int64_t)>& take) {
    std::vector<unsigned char>& block = blockBuffer();
    std::int64_t done = 0;
    while (done < length) {
        const std::int64_t n =
            readInput(offset + done, block.data(), std::min(kBlockSize, length - done));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (!take(block.data(), n))
            return -1;
        done += n;
    }
    return done;
}

std::int64_t CDocxRepairEngine::copyRange(std::int64_t offset, std::int64_t length,
                                          std::FILE* out) {
    return readRange(offset, length, [this, out](const unsigned char* data, std::int64_t n) {
        if (!m_wroteData)
            m_wroteData = HoldsNonZeroByte(data, n);
        return std::fwrite(data, 1, static_cast<std::size_t>(n), out) ==
               static_cast<std::size_t>(n);
    });
}

bool CDocxRepairEngine::SalvageDeflatedEntry(const QString& name, std::int64_t dataOffset,
                                             const LocalHeaderRecord& record,
                                             const QString& folder) {
    const QString base = withSeparator(folder);
    const QString path = AsPath(name);
    CreateParentFolders(base + path);
    const QString archivePath = GetTempFolder() + QStringLiteral("temp12temp.zip");
    std::int64_t dataLength = 0;
    EntryEvidence evidence;
    const std::optional<StatedEntry> whole = wholeData(dataOffset, record);
    const StatedPlace* stated = statedAt(dataOffset);
    {
        FilePtr archive = openForRewrite(archivePath);
        if (!archive)
            return false;
        const std::int64_t headerLength = kLocalHeaderSize + record.nameLength + record.extraLength;
        std::int64_t written = -1;
        if (whole && stated && stated->headerLost) {
            // The reader needs the header that the input lost: it is written from the record.
            if (writeLocalHeader(archive.get(), record, nameInCodePage(path))) {
                const std::int64_t copied =
                    copyRange(dataOffset, whole->compressedSize, archive.get());
                written = copied < 0 ? -1 : headerLength + copied;
            }
        } else {
            written = whole ? copyRange(dataOffset - headerLength,
                                        headerLength + whole->compressedSize, archive.get())
                            : copyUntilSignature(dataOffset - headerLength, archive.get(), 1);
        }
        if (written < 0) {
            m_fileError = true;
            return false;
        }
        dataLength = written - headerLength;
        if (dataLength > 0) {
            std::uint32_t crc = 0;
            std::uint32_t compressedSize = 0;
            std::uint32_t uncompressedSize = 0;
            // Data confirmed whole is written with the record that confirmed it, as a fitting
            // descriptor would be.
            if (whole) {
                crc = whole->crc;
                compressedSize = whole->compressedSize;
                uncompressedSize = whole->uncompressedSize;
            } else {
                FindDataDescriptor(dataOffset, crc, compressedSize, uncompressedSize);
            }
            const auto dataLength32 = static_cast<std::uint32_t>(dataLength);
            std::uint16_t flags = record.flags;
            const StatedEntry header{record.crc, record.compressedSize, record.uncompressedSize};
            const StatedEntry descriptor{crc, compressedSize, uncompressedSize};
            if (static_cast<std::int64_t>(compressedSize) == dataLength) {
                evidence.binding = descriptor;
                evidence.hints.push_back(header);
                // The descriptor's values now stand in the header and the descriptor itself is
                // not copied, so the flag that announces one goes too: readers that check the
                // layout refuse an entry whose announced descriptor overlaps the central record.
                flags = static_cast<std::uint16_t>(flags & ~unsigned(kDescriptorFlag));
                unsigned char flagBytes[2];
                WriteLE16(flagBytes, flags);
                unsigned char sizes[12];
                WriteLE32(sizes, crc);
                WriteLE32(sizes + 4, dataLength32);
                WriteLE32(sizes + 8, uncompressedSize);
                if (std::fseek(archive.get(), 6, SEEK_SET) != 0 ||
                    std::fwrite(flagBytes, 1, sizeof flagBytes, archive.get()) !=
                        sizeof flagBytes ||
                    std::fseek(archive.get(), 14, SEEK_SET) != 0 ||
                    std::fwrite(sizes, 1, sizeof sizes, archive.get()) != sizeof sizes ||
                    ::fseeko(archive.get(), static_cast<off_t>(written), SEEK_SET) != 0) {
                    m_fileError = true;
                    return false;
                }
            } else {
                if ((record.flags & kDescriptorFlag) == 0)
                    evidence.binding = header;
                else
                    evidence.hints.push_back(header);
                evidence.hints.push_back(descriptor);
                crc = record.crc;
                uncompressedSize = record.uncompressedSize;
                // The reader refuses an entry whose header announces other compressed bytes than
                // the central record, so a cut entry would give nothing at all: the header takes
                // the count that was really copied.
                if ((flags & kDescriptorFlag) == 0 && record.compressedSize != dataLength32) {
                    unsigned char size[4];
                    WriteLE32(size, dataLength32);
                    if (std::fseek(archive.get(), 18, SEEK_SET) != 0 ||
                        std::fwrite(size, 1, sizeof size, archive.get()) != sizeof size ||
                        ::fseeko(archive.get(), static_cast<off_t>(written), SEEK_SET) != 0) {
                        m_fileError = true;
                        return false;
                    }
                }
            }

            std::array<unsigned char, kCentralRecordSize> central = kCentralTemplate;
            WriteLE16(central.data() + 4, record.versionNeeded);
            WriteLE16(central.data() + 6, record.versionNeeded);
            WriteLE16(central.data() + 8, flags);
            WriteLE16(central.data() + 10, record.method);
            WriteLE16(central.data() + 12, record.time);
            WriteLE16(central.data() + 14, record.date);
            WriteLE32(central.data() + 16, crc);
            WriteLE32(central.data() + 20, dataLength32);
            WriteLE32(central.data() + 24, uncompressedSize);
            WriteLE16(central.data() + 28, record.nameLength);
            // The name goes back in the code page it was read in, padded with zero bytes where
            // a zero byte cut it short.
            QByteArray nameBytes(record.nameLength, '\0');
            const QByteArray source = nameInCodePage(path);
            std::memcpy(nameBytes.data(), source.constData(),
                        static_cast<std::size_t>(std::min(source.size(), nameBytes.size())));

            std::array<unsigned char, kArchiveEndSize> end = kEndTemplate;
            WriteLE32(end.data() + 12,
                      static_cast<std::uint32_t>(kCentralRecordSize) + record.nameLength);
            WriteLE32(end.data() + 16, static_cast<std::uint32_t>(written));

            if (std::fwrite(central.data(), 1, central.size(), archive.get()) != central.size() ||
                std::fwrite(nameBytes.constData(), 1, static_cast<std::size_t>(nameBytes.size()),
                            archive.get()) != static_cast<std::size_t>(nameBytes.size()) ||
                std::fwrite(end.data(), 1, end.size(), archive.get()) != end.size()) {
                m_fileError = true;
                return false;
            }
        }
        if (!finishRewrite(archive.get()) || !closeFile(archive)) {
            m_fileError = true;
            return false;
        }
    }

    // The entry's bytes are the package's structure, whether they decode to anything or not;
    // where the stream ends cleanly and whole before them, the rest belongs to no entry found.
    const std::int64_t explained =
        extractEntry(name, archivePath, base, dataOffset, dataLength, evidence);
    m_explained.Add(dataOffset, dataOffset + explained);
    return true;
}

std::int64_t CDocxRepairEngine::extractEntry(const QString& name, const QString& archivePath,
                                             const QString& base, std::int64_t dataOffset,
                                             std::int64_t dataLength,
                                             const EntryEvidence& evidence) {
    // Extraction through the ZIP reader; any failure here only means this entry gives nothing.
    std::unique_ptr<void, UnzipCloser> zip(OpenArchiveForReading(archivePath, m_archiveWindow));
    if (!zip)
        return dataLength;
    unz_file_info64 info{};
    char entryName[kHeaderReadSize] = {};
    if (unzGetCurrentFileInfo64(zip.get(), &info, entryName, sizeof entryName - 1, nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return dataLength;
    const QString extracted = platform::FromAnsi(entryName, qstrnlen(entryName, sizeof entryName));
    if (!IsContainedEntryName(extracted))
        return dataLength;
    const QString target = base + AsPath(extracted);
    CreateParentFolders(target);
    // The reader must take the entry, but its data is inflated here, from the input's own
    // bytes: the reader's inflating read returns only an error code on damaged data and drops
    // what it decoded, and going on past damage needs the data at any offset.
    int method = 0;
    if (unzOpenCurrentFile2(zip.get(), &method, nullptr, 1) != UNZ_OK)
        return dataLength;
    unzCloseCurrentFile(zip.get());
    zip.reset();
    if (method != Z_DEFLATED)
        return dataLength;
    FilePtr out = openForRewrite(target);
    if (!out)
        return dataLength;
    m_wroteData = false;
    const InflatedEntry inflated = inflateToFile(name, dataOffset, dataLength, evidence, out.get());
    if ((!finishRewrite(out.get()) || !closeFile(out)) && !m_fileError) {
        qCWarning(lcPackage) << "entry" << name << "could not be written";
        m_fileError = true;
    }
    keepPartIfItHoldsData(name, target, inflated.streamEnded);
    return inflated.consumed;
}

void CDocxRepairEngine::keepPartIfItHoldsData(const QString& name, const QString& path,
                                              bool emptyIsWhole) {
    if (m_fileError)
        return;
    if (m_wroteData) {
        m_heldParts.insert(PartKey(name));
        return;
    }
    // Bytes that are all zeros are what a wiped or unwritten stretch of disk holds, not a part:
    // kept, they would pass for a salvaged picture or document.
    if (QFileInfo(path).size() > 0 || !emptyIsWhole) {
        qCWarning(lcPackage) << "entry" << name << "gives no byte but zeros: not salvaged";
        QFile::remove(path);
    }
}

CDocxRepairEngine::InflatedEntry CDocxRepairEngine::inflateToFile(const QString& name,
                                                                  std::int64_t dataOffset,
                                                                  std::int64_t dataLength,
                                                                  const EntryEvidence& evidence,
                                                                  std::FILE* out) {
    if (!m_inflater)
        m_inflater = std::make_unique<TolerantInflater>();
    const TolerantInflater::Source source = [&](std::int64_t offset, unsigned char* buf,
                                                std::int64_t len) {
        return readInput(dataOffset + offset, buf, len);
    };
    const TolerantInflater::Sink sink = [this, out](const unsigned char* data, std::int64_t len) {
        if (!m_wroteData)
            m_wroteData = HoldsNonZeroByte(data, len);
        return std::fwrite(data, 1, static_cast<std::size_t>(len), out) ==
               static_cast<std::size_t>(len);
    };
    // The data that the entry's stream used, when it ended cleanly and whole before the copy did.
    std::int64_t consumed = dataLength;
    const TolerantInflater::EndCheck isWhole = [&](const TolerantInflater::CleanEnd& cleanEnd) {
        const bool whole = IsWholeAtCleanEnd(cleanEnd, evidence);
        if (whole)
            consumed = cleanEnd.consumed;
        if (!whole)
            qCWarning(lcPackage) << "entry" << name << "ends cleanly after" << cleanEnd.consumed
                                 << "of" << dataLength
                                 << "bytes against what its records say; decoding goes on";
        return whole;
    };
    const TolerantInflater::End end =
        m_inflater->Inflate(source, dataLength, sink, isWhole, &m_inflationBudget);
    if (std::fflush(out) != 0 || end == TolerantInflater::End::WriteFailed ||
        end == TolerantInflater::End::ReadFailed) {
        qCWarning(lcPackage) << "entry" << name << "at data offset" << dataOffset
                             << "could not be read or written";
        m_fileError = true;
        return {dataLength, false};
    }
    if (end == TolerantInflater::End::Bound)
        qCWarning(lcPackage) << "entry" << name << "cut at" << m_inflater->produced()
                             << "bytes: the input's entries inflate past"
                             << InflationBound::kMaxRatio << "times the compressed bytes read";
    else if (end == TolerantInflater::End::NoMemory)
        qCWarning(lcPackage) << "entry" << name << "not inflated: no memory for zlib";
    else if (m_inflater->resumptions() > 0)
        qCWarning(lcPackage) << "entry" << name << "damaged; decoding went on"
                             << m_inflater->resumptions() << "times past damage";
    return {consumed, end == TolerantInflater::End::StreamEnd};
}

bool CDocxRepairEngine::SalvageStoredEntry(const QString& name, std::int64_t dataOffset,
                                           const LocalHeaderRecord& record, const QString& folder) {
    const std::optional<StatedEntry> whole = wholeData(dataOffset, record);
    const QString path = withSeparator(folder) + AsPath(name);
    CreateParentFolders(path);
    FilePtr out = openForRewrite(path);
    if (!out)
        return false;
    m_wroteData = false;
    const std::int64_t copied = whole ? copyRange(dataOffset, whole->compressedSize, out.get())
                                      : copyUntilSignature(dataOffset, out.get(), 0);
    if (copied < 0 || !finishRewrite(out.get()) || !closeFile(out)) {
        qCWarning(lcPackage) << "entry" << name << "could not be read or written";
        m_fileError = true;
        return false;
    }
    keepPartIfItHoldsData(name, path, true);
    // The data that the header states, as far as the copy reached, is the entry's; what the copy
    // took past it belongs to no header found (a neighbour whose own header was lost).
    const bool sizeStated = !whole && (record.flags & kDescriptorFlag) == 0;
    m_explained.Add(
        dataOffset,
        dataOffset + (sizeStated ? std::min<std::int64_t>(copied, record.compressedSize) : copied));
    return true;
}

void CDocxRepairEngine::explainRecords() {
    const std::int64_t size = m_input.m_handle.size();
    for (const std::int64_t offset : m_descriptors)
        m_explained.Add(offset, std::min(offset + kDescriptorSize, size));
    // The package's own directory, where the input ends with its end record.
    std::int64_t directoryStart = size;
    std::int64_t shift = 0;
    if (!findPackageDirectory(directoryStart, shift))
        directoryStart = size;
    for (const std::int64_t offset : m_centralHeaders) {
        unsigned char fixed[kCentralHeaderSize] = {};
        if (readInput(offset, fixed, kCentralHeaderSize) < 0)
            return;
        m_explained.Add(offset, std::min(offset + CentralHeaderLength(fixed), size));
        // A directory header of the package states where its entry lies: a compressed entry
        // whose local header was lost is still accounted for, its data being noise as text.
        // Stored data that lost its local header is explained where it was salvaged from the
        // directory; elsewhere it was salvaged by no part and stays text.
        if (offset >= directoryStart)
            explainStatedEntry(fixed, shift);
    }
    // The comment of an end record is the one text a package may carry outside its parts.
    for (const std::int64_t offset : m_endRecords)
        m_explained.Add(offset, std::min(offset + kEndRecordSize, size));
}

void CDocxRepairEngine::explainStatedEntry(const unsigned char* centralHeader, std::int64_t shift) {
    constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
    if (ReadLE16(centralHeader + 10) == kStoredMethod)
        return;
    const std::uint32_t compressedSize = ReadLE32(centralHeader + 20);
    const std::uint32_t localOffset = ReadLE32(centralHeader + 42);
    if (compressedSize == kZip64Marker || localOffset == kZip64Marker)
        return;
    const std::int64_t size = m_input.m_handle.size();
    const std::int64_t begin = std::int64_t(localOffset) + shift;
    // The local header's extra field may differ from the directory's; the directory's length is
    // the best guess there is.
    const std::int64_t end = begin + kLocalHeaderSize + ReadLE16(centralHeader + 28) +
                             ReadLE16(centralHeader + 30) + compressedSize;
    if (begin >= 0 && begin < size)
        m_explained.Add(begin, std::min(end, size));
}

} // namespace mendora
