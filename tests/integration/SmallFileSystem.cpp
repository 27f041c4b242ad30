/*
 * Mounts a tmpfs of a given size for the object's lifetime and fills it so that a chosen number of
 * bytes stays free.
 */
#include "tests/integration/SmallFileSystem.h"

#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

namespace mendora::test {

SmallFileSystem::SmallFileSystem(const QString& path, qint64 size) : m_path(path), m_size(size) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(size);
    // A failed mount, for example when not run as root, leaves m_mounted false, and then leaveRoom
    // fails and the destructor does nothing.
    m_mounted =
        ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH unmounts even if files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool SmallFileSystem::leaveRoom(qint64 room) {
    // For example, size 1048576 with room 4096 writes a filler of 1044480 bytes; room larger than
    // size is refused.
    return m_mounted && room <= m_size &&
           WriteFile(m_path + QStringLiteral("/filler"), QByteArray(m_size - room, 'f'));
}

} // namespace mendora::test
