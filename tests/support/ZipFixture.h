#pragma once

#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <vector>

namespace mendora::test {

// One entry of a package built byte by byte in a test.
struct ZipEntry {
    QByteArray name;
    QByteArray content;
    bool deflated = true;
    // Flag bit 3 with zero CRC and sizes in the header, the real ones in a data descriptor.
    bool descriptor = false;
    // When set, the entry's data as it stands in the package (content is then ignored), and the
    // uncompressed size and CRC that its records announce.
    QByteArray data = QByteArray();
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
};

QByteArray RawDeflate(const QByteArray& content);
// Raw deflate data that inflates to the piece repeated the given number of times, without
// holding the whole in memory: the piece is deflated once on its own and its data repeated.
QByteArray RawDeflateRepeated(const QByteArray& piece, int times);
std::uint32_t Crc32(const QByteArray& content);

// A ZIP package of the entries in order; with the central directory and end record when asked.
QByteArray BuildZip(const std::vector<ZipEntry>& entries, bool withCentralDirectory = true);
// Offset where the central directory of a package made by BuildZip begins.
qsizetype CentralDirectoryOffset(const QByteArray& zip);

// Every file below the folder, by path relative to it, with its bytes.
QMap<QString, QByteArray> ReadTree(const QString& folder);
// Every file and folder below the root, as paths relative to it.
QStringList ListTree(const QString& root);

// Points the per-user temporary folder at a folder of the test's own while it lives.
class ScopedTempRoot {
public:
    ScopedTempRoot();
    ~ScopedTempRoot();
    ScopedTempRoot(const ScopedTempRoot&) = delete;
    ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;
    // The folder holding the per-user temporary folder.
    QString root() const { return m_env.path(); }
    // The per-user temporary folder, ending with "/".
    QString temp() const;
    QString workingFolder() const { return temp() + QStringLiteral("TempDirPomel/"); }

private:
    PrivateTempEnv m_env;
};

// One entry of a package as unzip extracts it; empty when unzip cannot give it.
QByteArray ReadPackageEntry(const QString& package, const QString& entry);

// Runs unzip with the arguments; the exit code, or -1 when it cannot run.
int RunUnzip(const QStringList& args, QByteArray* output = nullptr);

} // namespace mendora::test
