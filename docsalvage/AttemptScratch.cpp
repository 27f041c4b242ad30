/*
 * Records a folder's file names when built and, when destroyed, removes each file whose name was
 * not recorded; subfolders are not listed, so their contents stay.
 */
#include "docsalvage/AttemptScratch.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace mendora {

AttemptScratch::AttemptScratch(QString folder) : m_folder(std::move(folder)) {
    m_before = files();
}

AttemptScratch::~AttemptScratch() {
    for (const QString& name : files()) {
        // Matched by name only, so a file rewritten during the attempt stays.
        if (!m_before.contains(name))
            QFile::remove(QDir(m_folder).filePath(name)); // a link is removed, never followed
    }
}

QSet<QString> AttemptScratch::files() const {
    if (m_folder.isEmpty())
        return {};
    const QStringList names =
        QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

} // namespace mendora
