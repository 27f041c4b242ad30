#pragma once

#include <QByteArray>
#include <QString>

namespace mendora::test {

// A file system of size bytes mounted at path (made when missing) for the object's lifetime, so
// that a test can fill it; only root may mount one. Detached again on destruction.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& path, qint64 size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // Fills it but for room bytes; false when that fails.
    bool leaveRoom(qint64 room);

private:
    QString m_path;
    qint64 m_size;
    bool m_mounted = false;
};

} // namespace mendora::test
