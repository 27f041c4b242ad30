#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>

namespace mendora::test {

// A process named soffice.bin of the current user, in a process group of its own, standing for
// an office suite that the user runs: a copy of sleep under that name. Ended when destroyed.
class FakeOfficeProcess {
public:
    FakeOfficeProcess();
    ~FakeOfficeProcess();
    FakeOfficeProcess(const FakeOfficeProcess&) = delete;
    FakeOfficeProcess& operator=(const FakeOfficeProcess&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    std::int64_t pid() const { return m_process.processId(); }
    // Its own process group: the process leads it.
    std::int64_t group() const { return pid(); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace mendora::test
