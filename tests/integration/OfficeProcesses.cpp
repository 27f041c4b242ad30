#include "tests/integration/OfficeProcesses.h"

#include "tests/support/TempDir.h"

#include <QDir>

#include <algorithm>
#include <unistd.h>

namespace mendora::test {

std::vector<pid_t> LiveOfficeProcesses() {
    std::vector<pid_t> result;
    const QByteArray mark = "mendora-" + QByteArray::number(getpid()) + "-";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray cmdline = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const bool zombie = close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
        if (cmdline.contains(mark) && !zombie)
            result.push_back(pid);
    }
    return result;
}

std::vector<pid_t> LiveOfficeGroups() {
    std::vector<pid_t> groups;
    for (pid_t pid : LiveOfficeProcesses()) {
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
    return QDir(folder).entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden);
}

} // namespace mendora::test
