/*
 * Binds a listening Unix-domain stream socket to the path. The destructor closes it and unlinks
 * the path only if binding succeeded, so a file that was already there is left in place.
 */
#include "tests/support/SocketAt.h"

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mendora::test {

SocketAt::SocketAt(const QString& path) : m_path(QFile::encodeName(path)) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for sun_path together with its terminating zero leaves the socket unbound.
    if (m_fd < 0 || static_cast<size_t>(m_path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, m_path.constData(), static_cast<size_t>(m_path.size()));
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(m_fd, 1) == 0;
}

SocketAt::~SocketAt() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_bound)
        ::unlink(m_path.constData());
}

} // namespace mendora::test
