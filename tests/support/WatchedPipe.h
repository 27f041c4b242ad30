#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace mendora::test {

// A named pipe that tells whether anything opened it for reading. The kernel reports every open
// of it, however short, so a reader that opens without waiting and closes at once is seen too.
// A reader that would wait on it for good is let go: the pipe is opened for writing and closed
// again, so the reader sees its end and the test goes on to report it rather than hang.
class WatchedPipe {
public:
    explicit WatchedPipe(const QString& path);
    ~WatchedPipe();
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    bool created() const { return m_created; }
    // Nothing but a reader can open it: an open for writing without waiting fails while no
    // reader holds it.
    bool openedForReading() const;

private:
    QByteArray m_path;
    bool m_created = false;
    int m_opens = -1; // inotify descriptor watching the pipe's opens
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace mendora::test
