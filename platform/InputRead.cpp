#include "platform/InputRead.h"

#include "platform/Descriptor.h"
#include "platform/PlatformLog.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mendora::platform {

namespace {

// A disk sector: what one failed read is narrowed down to, so a bad sector costs no more than
// itself.
constexpr std::int64_t kUnreadableUnit = 512;
// A read interrupted this often in a row counts as failed, so signals cannot hold it in place.
constexpr int kInterruptRetries = 64;
constexpr std::int64_t kCopyPiece = 65536;

std::atomic<PositionalRead> g_positionalRead{nullptr};

// One read at a position, retried when a signal interrupted it.
ssize_t readOnce(int fd, char* buf, std::int64_t len, std::int64_t offset) {
    const PositionalRead seam = g_positionalRead.load(std::memory_order_relaxed);
    ssize_t r = -1;
    for (int attempt = 0; attempt < kInterruptRetries; ++attempt) {
        r = seam ? seam(fd, buf, static_cast<size_t>(len), static_cast<off_t>(offset))
                 : ::pread(fd, buf, static_cast<size_t>(len), static_cast<off_t>(offset));
        if (r >= 0 || errno != EINTR)
            break;
    }
    return r;
}

std::int64_t fileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Contiguous unreadable bytes are logged as one stretch.
class UnreadableStretch {
public:
    ~UnreadableStretch() { report(); }
    UnreadableStretch() = default;
    UnreadableStretch(const UnreadableStretch&) = delete;
    UnreadableStretch& operator=(const UnreadableStretch&) = delete;

    void add(std::int64_t from, std::int64_t to, int error) {
        if (m_to != from)
            report();
        if (m_from < 0)
            m_from = from;
        m_to = to;
        m_error = error;
    }
    void report() {
        if (m_from >= 0)
            qCWarning(lcPlatform) << "bytes" << m_from << "to" << m_to
                                  << "could not be read and are taken as zeros:"
                                  << std::strerror(m_error);
        m_from = -1;
        m_to = -1;
    }

private:
    std::int64_t m_from = -1;
    std::int64_t m_to = -1;
    int m_error = 0;
};

} // namespace

int OpenRegularFile(const QString& path, int flags, mode_t createMode) {
    if (path.isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(path);
    // Even an open that does not wait is felt at the other end: a writer waiting on a pipe is let
    // go into nothing, and some devices act on being opened. So what is known not to be a regular
    // file is refused unopened; the check after the open covers what changes in between.
    struct stat named {};
    if (::stat(name.constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
        qCWarning(lcPlatform) << path << "is not a regular file and is not opened";
        return -1;
    }
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcPlatform) << path << "is not a regular file and is not read";
        ::close(fd);
        return -1;
    }
    // Only the open had to be kept from waiting; reads of a regular file never wait anyway.
    const int status = fcntl(fd, F_GETFL);
    if (status != -1)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::int64_t ReadInputAt(int fd, std::int64_t offset, void* buf, std::int64_t len) {
    if (fd < 0 || offset < 0 || len < 0)
        return -1;
    char* out = static_cast<char*>(buf);
    UnreadableStretch unreadable;
    std::int64_t size = -1; // asked for once a read fails
    // After a failed read, one unit at a time up to the end of the request that failed: a device
    // may fail a whole request for one bad sector in it, and asking for the whole rest again
    // after each good sector would fail once for every sector before the bad one.
    std::int64_t narrowUntil = -1;
    std::int64_t done = 0;
    while (done < len) {
        const std::int64_t pos = offset + done;
        const bool narrowed = pos < narrowUntil;
        std::int64_t want = len - done;
        if (narrowed)
            want = std::min(want, kUnreadableUnit - pos % kUnreadableUnit);
        const ssize_t r = readOnce(fd, out + done, want, pos);
        if (r > 0) {
            done += r;
            continue;
        }
        if (r == 0)
            break; // the end of the file
        const int error = errno;
        if (!narrowed) {
            narrowUntil = pos + want;
            continue;
        }
        if (size < 0)
            size = fileSize(fd);
        // Nothing is made up past the end of the file; each failure moves on by at least a byte.
        const std::int64_t n = std::min(want, size - pos);
        if (n <= 0)
            break;
        std::memset(out + done, 0, static_cast<size_t>(n));
        unreadable.add(pos, pos + n, error);
        done += n;
        if (pos + n >= size)
            break; // the end of the file
    }
    return done;
}

bool CopyInputFile(const QString& source, const QString& target) {
    const Descriptor in(OpenRegularFile(source, O_RDONLY));
    if (in.get() < 0 || target.isEmpty())
        return false;
    struct stat st {};
    if (fstat(in.get(), &st) != 0)
        return false;
    const QByteArray targetName = QFile::encodeName(target);
    Descriptor out(::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    // The length as it was at the open bounds the copy, so a file that keeps growing ends it.
    std::vector<char> buf(static_cast<size_t>(kCopyPiece));
    bool ok = true;
    std::int64_t offset = 0;
    while (ok && offset < st.st_size) {
        const std::int64_t n =
            ReadInputAt(in.get(), offset, buf.data(), std::min(kCopyPiece, st.st_size - offset));
        if (n <= 0)
            break;
        for (std::int64_t written = 0; ok && written < n;) {
            const ssize_t w =
                ::write(out.get(), buf.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            written += std::max<ssize_t>(w, 0);
        }
        offset += n;
    }
    // A file that shrank meanwhile gives an incomplete copy.
    ok = ok && offset == st.st_size;
    if (ok)
        ok = fchmod(out.get(), st.st_mode & 07777) == 0;
    if (!out.close() || !ok) {
        ::unlink(targetName.constData());
        return false;
    }
    return true;
}

PositionalRead SetPositionalReadForTests(PositionalRead read) {
    return g_positionalRead.exchange(read);
}

} // namespace mendora::platform
