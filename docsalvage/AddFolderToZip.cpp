/*
 * Walks a folder tree with opendir and readdir and writes each regular file into an already open
 * minizip archive, stored when its name ends in a common archive suffix and deflated otherwise.
 * AddFolderToZip checks the handle, then the recursive walker descends up to 256 levels below the
 * starting folder and hands every file to AddFileToZip, which converts the entry name to the ANSI
 * code page, stamps it with the file's modification time and copies it in 64 KB blocks. Any
 * failure stops the whole walk with false, leaving entries already written in the archive.
 */
#include "docsalvage/AddFolderToZip.h"

#include "platform/AnsiCodePage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace mendora {

namespace {

// A regular file whose full path has more characters than this stops the whole walk with failure
// rather than being skipped.
constexpr qsizetype kMaxFullPath = 259;
// Limit in bytes on the ANSI-encoded entry name; a longer name makes AddFileToZip fail.
constexpr qsizetype kMaxEntryNameBytes = 517;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The test ignores case, so "Report.ZIP" and "x.z" are stored too.
bool isStoredName(const QString& name) {
    static const std::array<QLatin1StringView, 8> suffixes = {
        QLatin1StringView(".Z"),   QLatin1StringView(".zip"), QLatin1StringView(".zoo"),
        QLatin1StringView(".arc"), QLatin1StringView(".lzh"), QLatin1StringView(".arj"),
        QLatin1StringView(".gz"),  QLatin1StringView(".tgz")};
    for (QLatin1StringView s : suffixes)
        if (name.endsWith(s, Qt::CaseInsensitive))
            return true;
    return false;
}

// QString::remove takes out every occurrence of base, so base "/tmp/a/" turns "/tmp/a/x.txt" into
// the entry "x.txt".
bool addFolder(zipFile archive, QString folder, const QString& base, int depth) {
    if (depth > 256)
        return false;
    // The trailing slash lets each child path be built by plain concatenation.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return false;
    for (;;) {
        // readdir gives null both at the end and on an error; only errno tells them apart.
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (!e)
            return errno == 0;
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QString full = folder + QFile::decodeName(n);
        struct stat st {};
        // lstat reports a symbolic link as a link, so it matches neither branch below.
        if (lstat(QFile::encodeName(full).constData(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!addFolder(archive, full, base, depth + 1))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            if (full.size() > kMaxFullPath)
                return false;
            QString entry = full;
            // An empty base keeps the whole absolute path as the entry name.
            if (!base.isEmpty())
                entry.remove(base);
            if (!AddFileToZip(archive, entry, full))
                return false;
        }
        // Links and special files are never followed out of the tree.
    }
}

} // namespace

bool AddFileToZip(zipFile archive, const QString& entryName, const QString& sourcePath) {
    std::optional<QByteArray> name = platform::ToAnsi(entryName);
    if (!name || name->size() > kMaxEntryNameBytes)
        return false;
    name->replace('\\', '/');

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;

    zip_fileinfo info{};
    const QDateTime stamp = QFileInfo(source).lastModified();
    const QDate d = stamp.date();
    const QTime t = stamp.time();
    // The year is stored whole and the month counts from zero, so March gives 2.
    info.tmz_date.tm_year = static_cast<uInt>(d.year());
    info.tmz_date.tm_mon = static_cast<uInt>(d.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(d.day());
    info.tmz_date.tm_hour = static_cast<uInt>(t.hour());
    info.tmz_date.tm_min = static_cast<uInt>(t.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(t.second());

    const bool stored = isStoredName(entryName);
    // Sizes of 0xFFFFFFFF bytes or more do not fit the 32-bit size fields, so Zip64 fields are
    // requested.
    const int zip64 = source.size() >= 0xFFFFFFFFLL ? 1 : 0;
    if (zipOpenNewFileInZip64(archive, name->constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                              stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION,
                              zip64) != ZIP_OK)
        return false;
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const qint64 n = source.read(buf.data(), static_cast<qint64>(buf.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(archive, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // The entry is closed even after a failed read or write, and a failed close alone also makes
    // the call fail.
    if (zipCloseFileInZip(archive) != ZIP_OK)
        ok = false;
    return ok;
}

bool AddFolderToZip(zipFile archive, const QString& folder, const QString& base) {
    if (!archive)
        return false;
    return addFolder(archive, folder, base, 0);
}

} // namespace mendora
