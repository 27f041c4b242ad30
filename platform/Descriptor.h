#pragma once

namespace mendora::platform {

// Owns an open file descriptor and closes it on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now; false when the close reported an error (a write that did not reach the disk).
    bool close();

private:
    int m_fd;
};

} // namespace mendora::platform
