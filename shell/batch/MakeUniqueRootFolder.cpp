#include "shell/batch/MakeUniqueRootFolder.h"

#include <QFileInfo>

namespace mendora {

namespace {

const QString kRootName = QStringLiteral("Rec");

// Tested without the trailing separator, so that a file of that name counts as taken too.
bool IsTaken(const QString& destinationFolder, const QString& name) {
    const QFileInfo entry(destinationFolder + name);
    return entry.exists() || entry.isSymLink();
}

} // namespace

QString MakeUniqueRootFolder(const QString& destinationFolder) {
    QString name = kRootName;
    // Ends: the destination holds finitely many entries.
    for (qint64 number = 0; IsTaken(destinationFolder, name); ++number)
        name = kRootName + QStringLiteral("(%1)").arg(number);
    return destinationFolder + name + QLatin1Char('/');
}

} // namespace mendora
