/*
 * Takes a machine-wide single-instance lock by binding a Unix stream socket to an
 * abstract-namespace name. CreateInstanceMutex records the outcome in g_instanceMutexError and
 * keeps the guard only when the bind held.
 */
#include "shell/InstanceGuard.h"

#include "shell/ShellLog.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mendora {

// Stops the build if the header's constant differs from the errno a bind to a taken name reports.
static_assert(InstanceGuard::kAlreadyHeld == EADDRINUSE);

std::unique_ptr<InstanceGuard> g_instanceMutex;
int g_instanceMutexError = 0;

InstanceGuard::InstanceGuard(const QByteArray& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace: no file, no stale leftovers.
    if (name.isEmpty() || std::size_t(name.size()) + 1 > sizeof(address.sun_path)) {
        // One byte of sun_path goes to the leading NUL, so the name must fit in the rest; an empty
        // name is refused too.
        m_error = ENAMETOOLONG;
        qCWarning(lcShell) << "instance guard name unusable:" << name;
        return;
    }
    std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size()));
    // The length counts only the NUL and the name's bytes, so the rest of sun_path is not part of
    // the abstract name.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        m_error = errno;
        qCWarning(lcShell) << "instance guard: no socket:" << std::strerror(m_error);
        return;
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        m_error = errno;
        ::close(socket);
        if (m_error != kAlreadyHeld)
            qCWarning(lcShell) << "instance guard: bind failed:" << std::strerror(m_error);
        return;
    }
    m_socket = socket;
}

InstanceGuard::~InstanceGuard() {
    if (m_socket >= 0)
        ::close(m_socket);
}

QByteArray InstanceGuardName() {
    return QByteArrayLiteral("Mendora/{71993500-DCC6-29b5-9C61-DE91175C8BBB}");
}

void CreateInstanceMutex() {
    auto guard = std::make_unique<InstanceGuard>(InstanceGuardName());
    g_instanceMutexError = guard->error();
    if (guard->isHeld())
        g_instanceMutex = std::move(guard);
}

void CloseInstanceMutex() {
    g_instanceMutex.reset();
}

} // namespace mendora
