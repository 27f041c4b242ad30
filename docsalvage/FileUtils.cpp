#include "docsalvage/FileUtils.h"

#include "platform/ExclusiveFile.h"
#include "platform/TextFileDecoding.h"
#include "platform/VisibleText.h"
#include "platform/WholeFileCopy.h"

#include <QFile>
#include <QUuid>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace mendora {

namespace {

// What the blank test reads at a time.
constexpr std::int64_t kTextPiece = 65536;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes a tree given as bytes; depth is bounded so a hostile tree cannot exhaust the stack.
void removeTree(const QByteArray& folder, int depth) {
    if (depth > 256)
        return;
    {
        // Listing and deleting need access to the folder, the counterpart of clearing read-only.
        ::chmod(folder.constData(), 0700);
        DirHandle dir(opendir(folder.constData()));
        if (dir) {
            while (dirent* e = readdir(dir.get())) {
                if (isDotOrDotDot(e->d_name))
                    continue;
                const QByteArray full = folder + '/' + e->d_name;
                struct stat st {};
                if (lstat(full.constData(), &st) != 0)
                    continue;
                if (S_ISDIR(st.st_mode))
                    removeTree(full, depth + 1);
                else
                    ::unlink(full.constData());
            }
        }
    }
    ::rmdir(folder.constData());
}

} // namespace

bool RemoveFolderTree(const QString& folder) {
    QByteArray path = QFile::encodeName(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty())
        return true;
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    removeTree(path, 0);
    return true;
}

void ListFilesInFolder(const QString& folder, QStringList& files) {
    // One separator between folder and name, whether or not the folder ends with one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    DirHandle dir(opendir(QFile::encodeName(prefix).constData()));
    if (!dir)
        return;
    while (dirent* e = readdir(dir.get())) {
        if (isDotOrDotDot(e->d_name))
            continue;
        const QString full = prefix + QFile::decodeName(e->d_name);
        struct stat st {};
        if (stat(QFile::encodeName(full).constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        files.append(full);
    }
}

namespace {

// Compares two names with each run of digits taken as a number; equal numbers with more leading
// zeros, and otherwise equal names, fall back on plain text order.
int compareByNumber(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Without leading zeros, the longer run is the larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int digits =
                QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (digits != 0)
                return digits;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b);
}

} // namespace

void SortByFileNumber(QStringList& files) {
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return compareByNumber(FileNameOfPath(a), FileNameOfPath(b)) < 0;
    });
}

QString FileNameOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ExtensionOfPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.mid(dot);
}

void CopyTextBesideTarget(const QString& textPath, const QString& target) {
    // A copy of blanks alone would pass for a result without holding one; it carries no picture.
    if (TextFileHoldsContent(textPath))
        platform::CopyFileWhole(textPath, target + QStringLiteral(".txt"),
                                platform::ExistingTarget::Keep);
}

bool TextFileHoldsContent(const QString& textPath) {
    platform::ExclusiveFile file;
    if (!file.open(textPath, platform::ExclusiveFile::Mode::Read))
        return false;
    // The length at the open bounds the reading, so a file that keeps growing cannot hold it.
    const std::int64_t size = file.size();
    QByteArray piece(kTextPiece, Qt::Uninitialized);
    // Each piece is read on its own, so a character cut at a piece's end reads as damaged, which
    // counts as content: the test may keep a blank text, never drop a real one.
    for (std::int64_t offset = 0; offset < size; offset += kTextPiece) {
        const std::int64_t got =
            file.readAt(offset, piece.data(), std::min(kTextPiece, size - offset));
        if (got <= 0)
            break;
        if (platform::HoldsVisibleText(platform::DecodeTextFile(piece.first(got))))
            return true;
    }
    return false;
}

QString NewGuidString() {
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace mendora
