#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

namespace mendora::platform::office {

// One office process started as the leader of its own process group. Ending it ends the whole
// group, and only that group: the leader stays unreaped until the group is gone, so its group id
// cannot pass to an unrelated process in between.
class OfficeProcess {
public:
    OfficeProcess() = default;
    ~OfficeProcess() { endGroup(); }
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts program with arguments in a new session; stdin, stdout and stderr go to /dev/null.
    // A non-empty tempFolder becomes the program's TMPDIR.
    bool start(const QString& program, const QStringList& arguments, const QString& tempFolder,
               QString* error);

    pid_t processGroup() const { return m_leader; }
    bool isRunning() const { return m_leader > 0; }
    // True while any member of the group has not yet ended.
    bool groupAlive() const;
    // Kills every member of the group, waits until none is left (bounded) and reaps the leader.
    void endGroup();

private:
    pid_t m_leader = -1;
};

// True when a process of the group pgid runs (zombies do not count).
bool ProcessGroupHasLiveMember(pid_t pgid);
// The resident memory of the live members of the group pgid, in bytes; 0 when none runs.
std::int64_t ProcessGroupResidentBytes(pid_t pgid);

} // namespace mendora::platform::office
