#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

namespace mendora::test {

// Office processes that this test program started and that still run: their command lines name
// the server's pipes, which carry this program's process id.
std::vector<pid_t> LiveOfficeProcesses();
// The process groups of those processes, oldest first.
std::vector<pid_t> LiveOfficeGroups();
bool OfficeGroupRuns(pid_t group);
// Lock files that the office may leave beside the documents in folder.
QStringList OfficeLockFiles(const QString& folder);

} // namespace mendora::test
