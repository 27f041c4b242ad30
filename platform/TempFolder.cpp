/*
 * Builds the per-user folder path from TMPDIR (else /tmp) and the effective uid. It creates the
 * folder with mode 0700 or accepts one that already exists. The path is returned only after
 * checking that it is a directory owned by this user, narrowing its mode when group or others have
 * access.
 */
#include "platform/TempFolder.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {

namespace {

bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Any group or other permission bit is removed by chmod to 0700. A failed chmod counts as not
    // private.
    if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString UserTempFolder() {
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    // Trailing slashes are trimmed, so "/tmp//" becomes "/tmp", while "/" stays as it is.
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    const QByteArray path = base + "/mendora-" + QByteArray::number(static_cast<qulonglong>(geteuid()));
    // EEXIST accepts a folder that is already there, and isPrivateFolder then checks it.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isPrivateFolder(path))
        return QString();
    return QFile::decodeName(path) + QLatin1Char('/');
}

} // namespace mendora::platform
