/*
 * Runs a copy of sleep named soffice.bin from a temporary folder for up to 600 seconds and kills
 * it on destruction; if the folder or the copy fails, nothing starts.
 */
#include "tests/support/FakeOfficeProcess.h"

#include <QFile>

#include <unistd.h>

namespace mendora::test {

FakeOfficeProcess::FakeOfficeProcess() {
    const QString program = m_folder.filePath(QStringLiteral("soffice.bin"));
    if (!m_folder.isValid() || !QFile::copy(QStringLiteral("/bin/sleep"), program))
        return;
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // setsid in the child gives it its own session and group, so group() equals pid().
    m_process.setChildProcessModifier([] { setsid(); });
    m_process.start(program, {QStringLiteral("600")});
    m_process.waitForStarted();
}

FakeOfficeProcess::~FakeOfficeProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

} // namespace mendora::test
