/*
 * Copies a file in 64 KiB pieces read with pread at explicit offsets, handing each piece to a
 * ScratchSave that gives the target its name only on commit. A move first tries a rename and falls
 * back to that copy when source and target lie on different file systems. Both report failures to
 * the platform log and answer with a bool.
 */
#include "platform/WholeFileCopy.h"

#include "platform/Descriptor.h"
#include "platform/InputRead.h"
#include "platform/PlatformLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace mendora::platform {

namespace {

// 65536 bytes per read and write; the buffer below is allocated once at this size.
constexpr std::int64_t kCopyPiece = 1 << 16;

// Reads exactly len bytes at offset; false on a read error or when the file ended before.
bool readExactly(int fd, std::int64_t offset, char* buf, std::int64_t len) {
    while (len > 0) {
        const ssize_t n = ::pread(fd, buf, static_cast<size_t>(len), offset);
        // A read cut short by a signal is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early: a piece of 10 bytes from a file now 6 bytes long gets
        // 6, then 0, and fails.
        if (n <= 0)
            return false;
        buf += n;
        offset += n;
        len -= n;
    }
    return true;
}

} // namespace

bool CopyFileWhole(const QString& source, const QString& target, ExistingTarget existing) {
    const Descriptor in(OpenRegularFile(source, O_RDONLY));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        qCWarning(lcPlatform) << "cannot copy" << source << "to" << target
                              << ": the source cannot be read";
        return false;
    }
    ScratchSave save(target);
    if (!save.begin()) {
        qCWarning(lcPlatform) << "cannot copy" << source << ":" << save.failure();
        return false;
    }
    // The length at the open bounds the copy: a file that shrank meanwhile gives no copy, and one
    // that keeps growing cannot hold it.
    std::vector<char> buf(static_cast<size_t>(kCopyPiece));
    bool read = true;
    // A 150000-byte file is read at offsets 0, 65536 and 131072, the last piece 18928 bytes long.
    for (std::int64_t offset = 0; read && offset < st.st_size; offset += kCopyPiece) {
        const std::int64_t n = std::min<std::int64_t>(kCopyPiece, st.st_size - offset);
        read = readExactly(in.get(), offset, buf.data(), n) && save.write(buf.data(), n);
    }
    // An empty save.failure() means the save itself did not fail, so the read did.
    if (!read || !save.commit(existing)) {
        qCWarning(lcPlatform) << "no copy of" << source << "at" << target << ":"
                              << (save.failure().isEmpty()
                                      ? QStringLiteral("the source cannot be read")
                                      : save.failure());
        return false;
    }
    return true;
}

bool MoveFileWhole(const QString& source, const QString& target, ExistingTarget existing) {
    const int error = RenameFile(source, target, existing);
    if (error == 0)
        return true;
    // EXDEV means different file systems; any other error ends the move with the source untouched.
    if (error != EXDEV) {
        qCWarning(lcPlatform) << "cannot move" << source << "to" << target << ":"
                              << std::strerror(error);
        return false;
    }
    if (!CopyFileWhole(source, target, existing))
        return false;
    // Unlinked only after the commit; a failed unlink still counts as a move and leaves both
    // files.
    if (::unlink(QFile::encodeName(source).constData()) != 0)
        qCWarning(lcPlatform) << "moved" << source
                              << "but cannot remove it:" << std::strerror(errno);
    return true;
}

} // namespace mendora::platform
