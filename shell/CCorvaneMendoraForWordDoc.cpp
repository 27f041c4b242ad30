#include "shell/CCorvaneMendoraForWordDoc.h"

#include "shell/FileChoosers.h"
#include "shell/ShellLog.h"

#include <QSaveFile>

namespace mendora {

bool CCorvaneMendoraForWordDoc::OnFileSave(QWidget* parent) {
    if (m_pathName.isEmpty()) {
        const QString chosen =
            ChooseSaveFile(parent, QStringLiteral("Save As"), QStringLiteral("Untitled"));
        if (chosen.isEmpty())
            return false;
        m_pathName = chosen;
    }
    // Nothing to write: the document's whole content is the empty file.
    QSaveFile file(m_pathName);
    if (!file.open(QIODevice::WriteOnly) || !file.commit()) {
        qCWarning(lcShell) << "document not saved:" << m_pathName << file.errorString();
        return false;
    }
    return true;
}

} // namespace mendora
