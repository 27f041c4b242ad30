/*
 * Keeps the engine's fixed scratch names in the user's temporary folder cleared both when an
 * engine is built and when it is destroyed. Each run therefore starts and ends without leftovers.
 */
#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProcessControl.h"
#include "platform/TempFolder.h"

#include <QFile>

namespace mendora {

QString GetTempFolder() {
    QString folder = platform::UserTempFolder();
    // The slash lets callers append scratch names directly, while an empty result stays empty for
    // their checks.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

CDocxRepairEngine::CDocxRepairEngine(const QString& ext) : m_ext(ext) {
    // Scratch names left behind by a run that ended abnormally go before anything is made.
    removeScratchNames();
    m_progress = nullptr;
}

CDocxRepairEngine::~CDocxRepairEngine() {
    removeScratchNames();
    TerminateWord();
    m_localHeaders.clear();
    m_descriptors.clear();
}

void CDocxRepairEngine::removeScratchNames() {
    const QString temp = GetTempFolder();
    // With no private folder there is nothing the engine may touch, so nothing is removed.
    if (temp.isEmpty())
        return;
    RemoveFolderTree(temp + QStringLiteral("TempDirPomel/"));
    QFile::remove(temp + QStringLiteral("temp12kol1") + m_ext);
    QFile::remove(temp + QStringLiteral("temp12kol2") + m_ext);
    QFile::remove(temp + QStringLiteral("temp12temp.zip"));
}

void CDocxRepairEngine::SetStatusText(const QString& text) {
    if (m_status)
        m_status->setText(text);
}

} // namespace mendora
