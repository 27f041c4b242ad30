/*
 * Writes package parts to disk from built-in text or bytes, first creating the part's parent
 * folders and removing any old file. A part that fails to write or close is deleted, so callers
 * find either a whole part or none. ResetFileForWrite and ParentFolderOfPath are the helpers both
 * writers call before opening the file.
 */
#include "packagesalvage/PartFiles.h"

#include "docsalvage/CPathCreator.h"
#include "platform/TextModeFile.h"

#include <QFile>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora {

namespace {

void createParent(const QString& path) {
    const QString parent = ParentFolderOfPath(path);
    // A bare file name has no folder to create.
    if (parent.isEmpty())
        return;
    CPathCreator creator;
    creator.CreatePath(parent);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool WriteTextPart(const QString& path, const char16_t* text) {
    createParent(path);
    // The old file is deleted first, so the part is created anew.
    ResetFileForWrite(path, true);
    platform::TextModeFile file;
    if (!file.create(path))
        return false;
    const bool written = file.write(QString::fromUtf16(text));
    if (!file.close() || !written) {
        QFile::remove(path);
        return false;
    }
    return true;
}

bool WriteBinaryPart(const QString& path, const char* bytes, std::size_t count) {
    createParent(path);
    ResetFileForWrite(path, true);
    std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(QFile::encodeName(path).constData(), "w+be"));
    if (!file)
        return false;
    // A short count means a failed write; the close is checked too, since buffered bytes reach the
    // disk only then.
    const bool written = std::fwrite(bytes, 1, count, file.get()) == count;
    // A part cut by a full disk would go into the package as if whole.
    if (std::fclose(file.release()) != 0 || !written) {
        QFile::remove(path);
        return false;
    }
    return true;
}

QString ResetFileForWrite(const QString& path, bool deleteFile) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Only a regular file is made writable: a link is never followed out of the folder.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(native.constData(), (st.st_mode & 07777) | S_IWUSR);
    if (deleteFile)
        ::unlink(native.constData());
    return path;
}

QString ParentFolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Example: "word/_rels/x.rels" gives "word/_rels", and "x.xml" gives an empty string.
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace mendora
