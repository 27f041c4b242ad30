/*
 * Builds ZIP packages byte by byte for tests and reads results back. Little-endian writers feed
 * BuildZip, which lays down each entry's local header, data and optional descriptor. Meanwhile it
 * collects central records, which it appends together with the end record. Raw-deflate helpers
 * make entry data; tree and unzip helpers inspect output.
 */
#include "tests/support/ZipFixture.h"

#include "packagesalvage/CDocxRepairEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <zlib.h>

namespace mendora::test {

namespace {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void put16(QByteArray& b, std::uint16_t v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}
void put32(QByteArray& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

namespace {

// The content deflated raw at the best compression, ended with the given flush.
QByteArray deflateRaw(const QByteArray& content, int flush) {
    z_stream zs{};
    // Negative window bits select raw deflate, with no zlib header or trailer, as ZIP entries hold
    // it.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the flush's own marker on top of the bound.
    QByteArray out(
        static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(content.size()))) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // One call with the whole input and a buffer above the bound; total_out then trims the buffer
    // to what was written.
    deflate(&zs, flush);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

} // namespace

QByteArray RawDeflate(const QByteArray& content) {
    return deflateRaw(content, Z_FINISH);
}

QByteArray RawDeflateRepeated(const QByteArray& piece, int times) {
    // A sync flush ends the piece's blocks on a byte boundary without marking the last block,
    // and the piece refers to nothing before it, so copies of it can follow one another.
    const QByteArray once = deflateRaw(piece, Z_SYNC_FLUSH);
    QByteArray out;
    out.reserve(once.size() * times + 2);
    for (int i = 0; i < times; ++i)
        out.append(once);
    // An empty fixed block marked last.
    out.append("\x03\x00", 2);
    return out;
}

// CRC-32 of the content, started from 0 as zlib expects.
std::uint32_t Crc32(const QByteArray& content) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.constData()),
                                            static_cast<uInt>(content.size())));
}

QByteArray BuildZip(const std::vector<ZipEntry>& entries, bool withCentralDirectory) {
    QByteArray zip;
    QByteArray central;
    for (const ZipEntry& e : entries) {
        // A null data field means the data is built from content. Data that is set, even empty but
        // non-null, is written as is with the given crc and size, so tests can plant mismatching
        // values.
        const bool given = !e.data.isNull();
        const QByteArray data = given ? e.data : e.deflated ? RawDeflate(e.content) : e.content;
        const std::uint32_t crc = given ? e.crc : Crc32(e.content);
        const auto size = given ? e.size : static_cast<std::uint32_t>(e.content.size());
        // The offset of this local header, which the entry's central record points back to.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        // Flag bit 3 means the crc and sizes follow the data in a descriptor, so the local header
        // carries zeros for them; method 8 is deflate, 0 is stored.
        const std::uint16_t flags = e.descriptor ? 8 : 0;
        const std::uint16_t method = e.deflated ? 8 : 0;
        zip.append("PK\x03\x04", 4);
        put16(zip, 20);
        put16(zip, flags);
        put16(zip, method);
        put16(zip, 0x6000); // 12:00
        put16(zip, 0x5A21); // 2025-01-01
        put32(zip, e.descriptor ? 0 : crc);
        put32(zip, e.descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
        put32(zip, e.descriptor ? 0 : size);
        put16(zip, static_cast<std::uint16_t>(e.name.size()));
        put16(zip, 0);
        zip.append(e.name);
        zip.append(data);
        if (e.descriptor) {
            zip.append("PK\x07\x08", 4);
            put32(zip, crc);
            put32(zip, static_cast<std::uint32_t>(data.size()));
            put32(zip, size);
        }
        central.append("PK\x01\x02", 4);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, 0x6000);
        put16(central, 0x5A21);
        // The central record always carries the real crc and sizes, even when the local header
        // deferred them to a descriptor.
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, size);
        put16(central, static_cast<std::uint16_t>(e.name.size()));
        // Extra-field and comment lengths, disk number, and internal and external attributes are
        // all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.append(e.name);
    }
    // Without the central directory, the result ends right after the last entry's data.
    if (!withCentralDirectory)
        return zip;
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    zip.append(central);
    zip.append("PK\x05\x06", 4);
    // A single-disk archive: disk numbers are zero, and the entry count on this disk equals the
    // total.
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint16_t>(entries.size()));
    put16(zip, static_cast<std::uint16_t>(entries.size()));
    put32(zip, static_cast<std::uint32_t>(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
}

qsizetype CentralDirectoryOffset(const QByteArray& zip) {
    return zip.indexOf(QByteArrayLiteral("PK\x01\x02"));
}

QMap<QString, QByteArray> ReadTree(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), ReadFile(path));
    }
    return files;
}

QStringList ListTree(const QString& root) {
    QStringList paths;
    QDir base(root);
    // Unlike ReadTree, this lists folders and system entries too, sorted so that comparisons do
    // not depend on order.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(base.relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

ScopedTempRoot::ScopedTempRoot() = default;
ScopedTempRoot::~ScopedTempRoot() = default;

QString ScopedTempRoot::temp() const {
    return GetTempFolder();
}

// Streams one entry through unzip -p and returns what it printed within 30 seconds.
QByteArray ReadPackageEntry(const QString& package, const QString& entry) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), package, entry});
    unzip.waitForFinished(30000);
    return unzip.readAllStandardOutput();
}

// Returns -1 when unzip cannot start or does not exit normally, otherwise its exit code; stdout
// and stderr are merged into output.
int RunUnzip(const QStringList& args, QByteArray* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unzip"), args);
    if (!p.waitForStarted(10000))
        return -1;
    p.waitForFinished(60000);
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace mendora::test
