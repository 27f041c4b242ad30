#pragma once

#include "tests/support/TempDir.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>
#include <vector>

class QProcess;

namespace mendora::test {

// Office processes that this test program started and that still run: their command lines name
// the server's pipes, which carry this program's process id.
std::vector<pid_t> LiveOfficeProcesses();
// The process groups of those processes, oldest first.
std::vector<pid_t> LiveOfficeGroups();
bool OfficeGroupRuns(pid_t group);
// Lock files that the office may leave beside the documents in folder and its subfolders.
QStringList OfficeLockFiles(const QString& folder);
// True when a process of the group holds the file open.
bool GroupHoldsFileOpen(pid_t group, const QString& path);

// An office that the program did not start, as a user's own would be: in its own session, with
// its own profile. Killed with its whole group when destroyed.
class ForeignOffice {
public:
    ForeignOffice();
    ~ForeignOffice();
    ForeignOffice(const ForeignOffice&) = delete;
    ForeignOffice& operator=(const ForeignOffice&) = delete;
    bool started() const { return m_group > 0; }
    // True while its process group still has a live member.
    bool runs() const;
    pid_t group() const { return m_group; }

private:
    TempDir m_profile;
    std::unique_ptr<QProcess> m_process;
    pid_t m_group = -1;
};

} // namespace mendora::test
