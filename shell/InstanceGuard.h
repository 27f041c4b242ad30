#pragma once

#include <QByteArray>

#include <memory>

namespace mendora {

// A machine-wide single-instance guard: a Unix socket bound in the abstract namespace. The name
// is held for as long as the socket is open, and the kernel releases it with the process, so an
// instance that was killed leaves nothing behind that could block the next start.
class InstanceGuard {
public:
    explicit InstanceGuard(const QByteArray& name);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this object holds the name.
    bool isHeld() const { return m_socket >= 0; }
    // 0 when held; kAlreadyHeld when another holder has the name; another errno value when the
    // guard could not be set up.
    int error() const { return m_error; }

    static constexpr int kAlreadyHeld = 98; // EADDRINUSE

private:
    int m_socket = -1;
    int m_error = 0;
};

// The program's guard name, after its GUID.
QByteArray InstanceGuardName();

// The program's guard, taken before the application starts; none when it could not be taken.
extern std::unique_ptr<InstanceGuard> g_instanceMutex;
// What taking it reported (InstanceGuard::error()).
extern int g_instanceMutexError;

// Takes the program's guard into g_instanceMutex and g_instanceMutexError.
void CreateInstanceMutex();
// Releases it (also at process exit).
void CloseInstanceMutex();

} // namespace mendora
