#include "tests/support/WatchedPipe.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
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
}

} // namespace mendora::test
