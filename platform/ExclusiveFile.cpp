#include "platform/ExclusiveFile.h"

#include "platform/InputRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {

namespace {
constexpr std::int64_t kCacheSize = 65536;
// Reads this large gain nothing from the read-ahead and would only waste what it reads beyond.
constexpr std::int64_t kDirectRead = 4096;
} // namespace

ExclusiveFile::~ExclusiveFile() {
    close();
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : m_fd(other.m_fd), m_cache(std::move(other.m_cache)), m_cacheOffset(other.m_cacheOffset),
      m_cacheLen(other.m_cacheLen) {
    other.m_fd = -1;
    other.m_cacheLen = 0;
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_cache = std::move(other.m_cache);
        m_cacheOffset = other.m_cacheOffset;
        m_cacheLen = other.m_cacheLen;
        other.m_fd = -1;
        other.m_cacheLen = 0;
    }
    return *this;
}

bool ExclusiveFile::open(const QString& path, Mode mode) {
    close();
    if (path.isEmpty())
        return false;
    int flags = 0;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::CreateReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    // A pipe or a device is refused without waiting on it, and so is a folder.
    const int fd = OpenRegularFile(path, flags);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Emptying only after the lock is ours, so a file someone else holds is never truncated.
    if (mode == Mode::CreateReadWrite && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    dropCache();
    return true;
}

bool ExclusiveFile::close() {
    bool closed = true;
    if (m_fd >= 0) {
        closed = ::close(m_fd) == 0; // also releases the flock
        m_fd = -1;
    }
    dropCache();
    return closed;
}

std::int64_t ExclusiveFile::size() const {
    if (m_fd < 0)
        return 0;
    struct stat st {};
    if (fstat(m_fd, &st) != 0)
        return 0;
    return st.st_size;
}

std::int64_t ExclusiveFile::readAt(std::int64_t offset, void* buf, std::int64_t len) {
    if (m_fd < 0 || offset < 0 || len < 0)
        return -1;
    char* out = static_cast<char*>(buf);
    std::int64_t done = 0;
    while (done < len) {
        const std::int64_t pos = offset + done;
        if (pos >= m_cacheOffset && pos < m_cacheOffset + m_cacheLen) {
            const std::int64_t n = std::min(len - done, m_cacheOffset + m_cacheLen - pos);
            std::memcpy(out + done, m_cache.data() + (pos - m_cacheOffset), static_cast<size_t>(n));
            done += n;
            continue;
        }
        if (len - done >= kDirectRead) {
            // Large reads go straight to the caller's buffer; only the end of the file makes
            // them short.
            const std::int64_t want = len - done;
            const std::int64_t r = ReadInputAt(m_fd, pos, out + done, want);
            if (r > 0)
                done += r;
            if (r < want)
                break;
            continue;
        }
        m_cache.resize(kCacheSize);
        const std::int64_t r = ReadInputAt(m_fd, pos, m_cache.data(), kCacheSize);
        if (r < 0) {
            dropCache();
            return done > 0 ? done : -1;
        }
        m_cacheOffset = pos;
        m_cacheLen = r;
        if (r == 0)
            break;
    }
    return done;
}

bool ExclusiveFile::writeAt(std::int64_t offset, const void* buf, std::int64_t len) {
    if (m_fd < 0 || offset < 0 || len < 0)
        return false;
    dropCache();
    const char* in = static_cast<const char*>(buf);
    std::int64_t done = 0;
    while (done < len) {
        const ssize_t w = ::pwrite(m_fd, in + done, static_cast<size_t>(len - done), offset + done);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that stores nothing without an error would repeat forever.
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

bool ExclusiveFile::append(const void* buf, std::int64_t len) {
    return writeAt(size(), buf, len);
}

} // namespace mendora::platform
