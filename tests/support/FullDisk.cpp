/*
 * Lowers the soft RLIMIT_FSIZE to room bytes and ignores SIGXFSZ while the object lives; the
 * destructor restores both only if the constructor succeeded.
 */
#include "tests/support/FullDisk.h"

#include <csignal>

namespace mendora::test {

FullDisk::FullDisk(qint64 room) {
    // A soft limit can't exceed a finite hard limit, so a hard limit below room leaves the object
    // inactive.
    if (getrlimit(RLIMIT_FSIZE, &m_old) != 0 ||
        (m_old.rlim_max != RLIM_INFINITY && m_old.rlim_max < static_cast<rlim_t>(room)))
        return;
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_old;
    small.rlim_cur = static_cast<rlim_t>(room);
    m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (!m_active)
        std::signal(SIGXFSZ, m_handler);
}

FullDisk::~FullDisk() {
    if (m_active) {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
}

} // namespace mendora::test
