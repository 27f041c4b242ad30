/*
 * Finds the office processes this test program started by scanning /proc for command lines that
 * carry "mendora-<pid>-", skipping zombies, and gathers their process groups for tests to check.
 * The lock-file and open-file helpers let a test see what an office left beside a document or
 * still holds. ForeignOffice starts an office in a session of its own with its own profile, takes
 * its process id as its group id, and when destroyed kills that whole group and waits up to ten
 * seconds for it to go.
 */
#include "tests/integration/OfficeProcesses.h"

#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <unistd.h>

namespace mendora::test {

namespace {

// The command name in /proc/<pid>/stat sits in parentheses and may itself contain ')', so the last
// one is searched for; the state letter follows it after one space. A process already gone reads
// as empty, which gives false.
bool isZombie(pid_t pid) {
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

} // namespace

std::vector<pid_t> LiveOfficeProcesses() {
    std::vector<pid_t> result;
    // The trailing dash keeps this program's mark, for example "mendora-12-", from matching the
    // pipes of process 123.
    const QByteArray mark = "mendora-" + QByteArray::number(getpid()) + "-";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray cmdline = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.contains(mark) && !isZombie(pid))
            result.push_back(pid);
    }
    return result;
}

std::vector<pid_t> LiveOfficeGroups() {
    std::vector<pid_t> groups;
    for (pid_t pid : LiveOfficeProcesses()) {
        // getpgid gives -1 for a process that ended since the scan, and the check drops it.
        const pid_t group = getpgid(pid);
        if (group > 0 && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

bool OfficeGroupRuns(pid_t group) {
    const std::vector<pid_t> groups = LiveOfficeGroups();
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

QStringList OfficeLockFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

bool GroupHoldsFileOpen(pid_t group, const QString& path) {
    // fd links name resolved absolute paths, so the path is resolved the same way before
    // comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || getpgid(pid) != group)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
            if (fd.symLinkTarget() == target)
                return true;
        }
    }
    return false;
}

ForeignOffice::ForeignOffice() : m_process(std::make_unique<QProcess>()) {
    // Its own session, as a user's office is no child of the program's process group.
    m_process->setChildProcessModifier([] { setsid(); });
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(OfficeProgram(),
                     {QStringLiteral("-env:UserInstallation=file://") + m_profile.path(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--accept=pipe,name=foreign-%1;urp;").arg(getpid())});
    if (m_process->waitForStarted())
        m_group = static_cast<pid_t>(m_process->processId());
}

ForeignOffice::~ForeignOffice() {
    if (m_group <= 0)
        return;
    // A negative id signals every process in the group, reaching any that the office started.
    kill(-m_group, SIGKILL);
    // Reaps the direct child; runs() already ignores zombies, and the wait is capped at ten
    // seconds.
    m_process->waitForFinished();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool ForeignOffice::runs() const {
    if (m_group <= 0)
        return false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric && getpgid(pid) == m_group && !isZombie(pid))
            return true;
    }
    return false;
}

} // namespace mendora::test
