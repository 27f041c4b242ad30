#pragma once

#include <QByteArray>
#include <QString>

namespace mendora::test {

// A listening local socket at a path, closed and removed afterwards.
class SocketAt {
public:
    explicit SocketAt(const QString& path);
    ~SocketAt();
    SocketAt(const SocketAt&) = delete;
    SocketAt& operator=(const SocketAt&) = delete;
    bool bound() const { return m_bound; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace mendora::test
