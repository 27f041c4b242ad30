#include "shell/CCorvaneMendoraForWordDoc.h"

#include "shell/FileChoosers.h"
#include "shell/MessageBox.h"
#include "shell/ShellLog.h"

#include <QSaveFile>

namespace mendora {

namespace {
const QString kSaveFailed = QStringLiteral("Failed to save document.");
} // namespace

bool CCorvaneMendoraForWordDoc::OnFileSave(QWidget* parent) {
    QString path = m_pathName;
    if (path.isEmpty()) {
        path = ChooseSaveFile(parent, QStringLiteral("Save As"), QStringLiteral("Untitled"));
        if (path.isEmpty())
            return false;
    }
    // Nothing to write: the document's whole content is the empty file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.commit()) {
        qCWarning(lcShell) << "document not saved:" << path << file.errorString();
        // The document keeps the name it had: a name is taken only by a save that worked.
        ShowMessage(parent, kSaveFailed);
        return false;
    }
    m_pathName = path;
    return true;
}

} // namespace mendora
