/*
 * Installs a positional-read hook that fails, with EIO, any read of the chosen file overlapping
 * [from, to), and counts those failures. The file is matched by device and inode, whatever
 * descriptor reads it. State is global, so one instance at a time. Destruction clears the hook and
 * the stretch.
 */
#include "tests/support/UnreadableStretch.h"

#include "platform/InputRead.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::test {

namespace {

struct Stretch {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

Stretch g_stretch;
std::atomic<int> g_failedReads{0};

ssize_t failingRead(int fd, void* buf, size_t count, off_t offset) {
    struct stat st {};
    const auto end = static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(count);
    // Overlap test: a 4096-byte read at offset 8192 touches [8192, 12288), so it fails for a
    // stretch of [10000, 10001).
    if (fstat(fd, &st) == 0 && st.st_dev == g_stretch.device && st.st_ino == g_stretch.inode &&
        offset < g_stretch.to && end > g_stretch.from) {
        ++g_failedReads;
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buf, count, offset);
}

} // namespace

UnreadableStretch::UnreadableStretch(const QString& path, std::int64_t from, std::int64_t to) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    g_stretch = {st.st_dev, st.st_ino, from, to};
    g_failedReads = 0;
    platform::SetPositionalReadForTests(failingRead);
}

UnreadableStretch::~UnreadableStretch() {
    platform::SetPositionalReadForTests(nullptr);
    g_stretch = {};
}

int UnreadableStretch::failedReads() const {
    return g_failedReads;
}

} // namespace mendora::test
