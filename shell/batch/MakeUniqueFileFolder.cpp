#include "shell/batch/MakeUniqueFileFolder.h"

#include <QFile>

#include <sys/stat.h>

namespace mendora {

namespace {

// Tested without the trailing separator, so that a plain file of that name counts as taken too.
bool EntryExists(QString folder) {
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0;
}

} // namespace

QString MakeUniqueFileFolder(const QString& root, const QString& name) {
    QString candidate = root + name + QLatin1Char('/');
    // Ends: a folder holds finitely many entries, so some number is free.
    for (int n = 0; EntryExists(candidate); ++n)
        candidate = root + QStringLiteral("%1(%2)/").arg(name).arg(n);
    return candidate;
}

} // namespace mendora
