/*
 * Closes the owned descriptor at destruction or on demand; close() clears it first, so the
 * destructor does not close it again.
 */
#include "platform/Descriptor.h"

#include <unistd.h>

namespace mendora::platform {

Descriptor::~Descriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Descriptor::close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

} // namespace mendora::platform
