#include "docsalvage/CPathCreator.h"

#include <QFile>

#include <sys/stat.h>

namespace mendora {

bool CPathCreator::CreatePath(const QString& path) {
    if (!path.contains(QLatin1Char('/')))
        return false;
    const QStringList pieces = path.split(QLatin1Char('/'));
    // An absolute path keeps its root: without it the levels would be made relative to the
    // working folder.
    QString accumulated = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& piece : pieces) {
        if (!accumulated.isEmpty() && !accumulated.endsWith(QLatin1Char('/')))
            accumulated += QLatin1Char('/');
        accumulated += piece;
        if (accumulated.isEmpty())
            continue;
        ::mkdir(QFile::encodeName(accumulated).constData(), 0777);
    }
    return true;
}

} // namespace mendora
