#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace mendora::platform {

// One office-suite process as the process table shows it.
struct OfficeProcess {
    std::int64_t pid = 0;
    std::int64_t group = 0; // its process group
};

// The office-suite processes (soffice.bin) of the current user, read from a process table laid
// out as /proc is. Processes that end while the table is read are passed over.
std::vector<OfficeProcess> UserOfficeProcesses(const QString& procRoot = QStringLiteral("/proc"));

// The office-suite processes of the current user that this program did not start: those outside
// every process group that the "Word.Application" server reports as its own. Asking neither
// loads the office module nor starts an office: a module not loaded yet has started nothing.
std::vector<OfficeProcess> ForeignOfficeProcesses();

// True when the user runs an office suite of their own, which a batch must not work beside.
bool IsForeignOfficeRunning();

} // namespace mendora::platform
