/*
 * Builds a throw-away office user profile. create makes a folder with a fresh UUID name under the
 * user's private temporary folder and writes registrymodifications.xcu into its user subfolder.
 * That file is seeded with first-start, locking and recovery settings. When the installed
 * major.minor version can be read from bootstraprc, it is written as the last setup version.
 * remove deletes the whole folder, and url gives it as a file URL for the office command line.
 */
#include "platform/office/OfficeProfile.h"

#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace mendora::platform::office {

namespace {

QString settingsXml(const QString& lastVersion) {
    QString items;
    // Only value is HTML-escaped, so a version holding "<" or "&" cannot break the XML. The path
    // and name are fixed literals put in as they are.
    auto add = [&items](const char* path, const char* name, const QString& value) {
        items += QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\">"
                                "<value>%3</value></prop></item>\n")
                     .arg(QLatin1String(path), QLatin1String(name), value.toHtmlEscaped());
    };
    // Without the last version the start runs a graphics self-test of several seconds.
    if (!lastVersion.isEmpty())
        add("/org.openoffice.Setup/Product", "ooSetupLastVersion", lastVersion);
    // Marks setup as done, so the start does not treat the profile as a new installation.
    add("/org.openoffice.Setup/Office", "ooSetupInstCompleted", QStringLiteral("true"));
    add("/org.openoffice.Office.Common/Misc", "FirstRun", QStringLiteral("false"));
    // No ".~lock.*" file beside a document and no lock on the documents themselves. UseLocking
    // is the master switch: with it on, the office writes a lock file on every load and save
    // whatever the other two say.
    add("/org.openoffice.Office.Common/Misc", "UseLocking", QStringLiteral("false"));
    add("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", QStringLiteral("false"));
    add("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking",
        QStringLiteral("false"));
    // A throw-away profile has nothing to recover.
    add("/org.openoffice.Office.Recovery/AutoSave", "Enabled", QStringLiteral("false"));
    add("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", QStringLiteral("false"));
    // The items are wrapped in one oor:items root that declares the oor, xs and xsi namespaces the
    // registry format uses.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n") +
           items + QStringLiteral("</oor:items>\n");
}

} // namespace

QString InstalledMajorMinorVersion() {
    // bootstraprc names the product key, e.g. "ProductKey=LibreOffice 7.4".
    QFile file(QStringLiteral(MENDORA_LIBREOFFICE_PROGRAM_DIR "/bootstraprc"));
    // A missing or unreadable bootstraprc gives "", so the settings simply leave out the last
    // version.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // At most 64 KiB is read. A key beyond that is not found.
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    // MultilineOption lets ^ and $ match at each line, so the key may stand anywhere in the file.
    // Only a major.minor number ending its line is captured.
    static const QRegularExpression key(QStringLiteral("^ProductKey=.*?(\\d+\\.\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = key.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool OfficeProfile::create(QString* error) {
    // Drops any earlier profile first, so calling create again does not leave the old folder
    // behind.
    remove();
    const QString temp = UserTempFolder();
    if (temp.isEmpty()) {
        *error = QStringLiteral("no private temporary folder");
        return false;
    }
    // The temporary folder is joined as it is, with no separator added. The UUID keeps instances
    // started side by side from sharing a profile.
    const QString path =
        temp + QStringLiteral("office-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkpath makes the profile folder and its user subfolder in one step.
    if (!QDir().mkpath(path + QStringLiteral("/user"))) {
        *error = QStringLiteral("cannot create the office profile %1").arg(path);
        return false;
    }
    // Set before the settings are written, so the remove on failure deletes the half-made folder
    // too.
    m_path = path;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial settings file.
    QSaveFile settings(path + QStringLiteral("/user/registrymodifications.xcu"));
    // The version is read afresh on each create.
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write(settingsXml(InstalledMajorMinorVersion()).toUtf8()) < 0 ||
        !settings.commit()) {
        *error = QStringLiteral("cannot write the office profile %1").arg(path);
        remove();
        return false;
    }
    return true;
}

void OfficeProfile::remove() {
    // An empty path means nothing was made or it was already removed, so create, the destructor
    // and callers may each call remove more than once.
    if (m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
    // Clearing the path makes path() and url() report no profile afterwards.
    m_path.clear();
}

QString OfficeProfile::url() const {
    return QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
}

} // namespace mendora::platform::office
