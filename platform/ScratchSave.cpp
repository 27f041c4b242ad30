/*
 * Writes a document to a new, randomly named hidden file beside its target, and renames it onto
 * the target only once every byte is written and the file has closed cleanly. begin must come
 * first and creates the scratch file exclusively. write appends to it, and commit closes it and
 * renames it through RenameFile. The first failure is kept as the message and makes every later
 * write and commit return false. The destructor removes the scratch file of any save that was not
 * committed.
 */
#include "platform/ScratchSave.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {

namespace {

// A new name is tried this often before the folder counts as taking no new file.
constexpr int kNameAttempts = 16;
constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as any new document is

// The random value is written as 16 zero-padded hex digits. A clash with an existing file shows up
// only as EEXIST in begin.
QString scratchName(const QString& folder) {
    return folder + QStringLiteral("/.mendora-save-%1")
                        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace

int RenameFile(const QString& from, const QString& to, ExistingTarget existing) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (existing == ExistingTarget::Replace)
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    // RENAME_NOREPLACE makes the check and the rename one step. Any refusal other than EINVAL or
    // ENOSYS, EEXIST included, is returned as it is.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: the name is looked at first.
    struct stat st {};
    // lstat counts a symbolic link at the target as an existing file, even when it points nowhere.
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

ScratchSave::ScratchSave(const QString& target) : m_target(target) {}

ScratchSave::~ScratchSave() {
    if (!m_committed)
        discard();
}

bool ScratchSave::begin() {
    const QString folder = QFileInfo(m_target).absolutePath();
    int error = 0;
    // The loop ends on the first successful create, on any error other than EEXIST, or after 16
    // name clashes. O_EXCL with O_NOFOLLOW means an existing file or link is never opened.
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        const QString name = scratchName(folder);
        m_fd = ::open(QFile::encodeName(name).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
        // errno is saved at once, since the later calls in the loop can change it.
        error = errno;
        if (m_fd >= 0)
            m_scratch = name;
        else if (error != EEXIST)
            break;
    }
    if (m_fd < 0) {
        fail(QStringLiteral("cannot create a file in %1").arg(folder), error);
        return false;
    }
    return true;
}

bool ScratchSave::write(const char* data, std::int64_t length) {
    if (m_fd < 0 || !m_failure.isEmpty())
        return false;
    while (length > 0) {
        // A short write only advances data and length, and the loop sends the rest. EINTR retries
        // the same piece.
        const ssize_t n = ::write(m_fd, data, static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that stores nothing without an error would repeat forever.
            fail(QStringLiteral("cannot write %1").arg(m_scratch), n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        length -= n;
        m_written += n;
    }
    return true;
}

bool ScratchSave::commit(ExistingTarget existing) {
    if (m_fd < 0 || !m_failure.isEmpty())
        return false;
    const int fd = m_fd;
    // The descriptor is cleared before close, so discard never closes it a second time, whatever
    // close returns.
    m_fd = -1;
    // A file system may report a failed write only when the file is closed.
    if (::close(fd) != 0) {
        fail(QStringLiteral("cannot finish %1").arg(m_scratch), errno);
        return false;
    }
    if (const int error = RenameFile(m_scratch, m_target, existing); error != 0) {
        fail(QStringLiteral("cannot rename %1 to %2").arg(m_scratch, m_target), error);
        return false;
    }
    m_committed = true;
    return true;
}

void ScratchSave::fail(const QString& what, int error) {
    // Only the first failure is kept, so a later close or rename error cannot hide the cause.
    if (m_failure.isEmpty())
        m_failure = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

void ScratchSave::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // After a failed close or rename the scratch file still exists, and this removes it.
    if (!m_scratch.isEmpty())
        ::unlink(QFile::encodeName(m_scratch).constData());
}

} // namespace mendora::platform
