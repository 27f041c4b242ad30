#pragma once

#include <QtGlobal>

#include <sys/resource.h>

namespace mendora::test {

// Lowers the file size limit for its lifetime, so that writes fail as on a full disk: a write past
// the limit fails with EFBIG instead of raising SIGXFSZ.
class FullDisk {
public:
    explicit FullDisk(qint64 room);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // False when the limit could not be lowered (a hard limit already below room).
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

} // namespace mendora::test
