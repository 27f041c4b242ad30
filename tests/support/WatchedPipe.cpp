#include "tests/support/WatchedPipe.h"

#include <QFile>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::test {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(2);
}

WatchedPipe::WatchedPipe(const QString& path) : m_path(QFile::encodeName(path)) {
    m_created = ::mkfifo(m_path.constData(), 0600) == 0;
    if (!m_created)
        return;
    m_opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_opens >= 0 && ::inotify_add_watch(m_opens, m_path.constData(), IN_OPEN) < 0) {
        ::close(m_opens);
        m_opens = -1;
    }
    m_thread = std::thread([this] {
        while (!m_stop) {
            // Opening for writing without waiting succeeds only while a reader holds the pipe.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    });
}

WatchedPipe::~WatchedPipe() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_opens >= 0)
        ::close(m_opens);
}

bool WatchedPipe::openedForReading() const {
    if (m_opened)
        return true;
    // Without a watch there is only the polling, which can miss an open of a few microseconds.
    if (m_opens < 0)
        return false;
    char events[sizeof(inotify_event) + NAME_MAX + 1];
    return ::read(m_opens, events, sizeof events) > 0;
}

} // namespace mendora::test
