#pragma once

#include "platform/Automation.h"
#include "platform/office/OfficeInstance.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace mendora::platform::office {

// The application instances that this program started and the office processes that serve
// them. A process is kept running between instances: Quit hands it back and the next instance
// takes it. A process is replaced, between instances, after DocumentsPerProcess() documents or
// once its resident memory passes kResidentBound. When asked for (SpareWanted), one process
// more than the instances use is started ahead of time, so that no instance waits for a start.
// Only processes started here are ever ended, never an office that someone else runs; all of
// them end with this object, or when the program exits.
class StartedInstances : public OfficeProcessControl,
                         public OfficeInstanceOwner,
                         public std::enable_shared_from_this<StartedInstances> {
public:
    StartedInstances() = default;
    ~StartedInstances() override;
    StartedInstances(const StartedInstances&) = delete;
    StartedInstances& operator=(const StartedInstances&) = delete;

    // Makes an application instance on a running process, starting one only when none is
    // ready; null when no process can start.
    std::shared_ptr<AutomationObject> createApplication();

    // Closes every document of every instance and ends the instances; a process that does not
    // answer, or is inside a call, is ended, the others are kept for the next instances.
    void terminateStartedInstances() override;
    // Ends the process of every instance whose current call has run longer than the call
    // deadline (platform::CallDeadline).
    void endOverdueInstances() override;
    std::vector<std::int64_t> ownedProcessGroups() const override;
    void endAllProcesses() override { shutdown(); }
    void quit(OfficeInstance& instance) override;

    // Ends every instance and every process; no instance is made afterwards.
    void shutdown();

private:
    // A ready process, the spare, or a new one; null when none can start.
    std::shared_ptr<OfficeHost> takeHost();
    // The process of an instance that was released without Quit, once its documents are closed;
    // null when there is none, or its process did not answer.
    std::shared_ptr<OfficeHost> reclaimAbandoned();
    // Starts a process and keeps it among the program's own; null when it cannot start.
    std::shared_ptr<OfficeHost> startHost();
    // The spare when it started and still runs, else null; no spare is pending afterwards.
    std::shared_ptr<OfficeHost> takeSpare();
    void startSpareIfWanted();
    // Closes the instance's documents (bounded in time) and ends it; the process is kept when it
    // answered and is not due for replacement, else ended.
    void release(const std::shared_ptr<OfficeHost>& host, OfficeInstance& instance,
                 bool closeFirst);
    void retire(const std::shared_ptr<OfficeHost>& host);
    // Has the processes end when the program exits, while the UNO runtime still works.
    void endAtExit();

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<OfficeInstance>> m_instances; // not yet quit nor ended
    std::vector<std::shared_ptr<OfficeHost>> m_ready;         // answered, no instance on them
    std::vector<std::shared_ptr<OfficeHost>> m_hosts;         // every process started, not ended
    std::future<std::shared_ptr<OfficeHost>> m_spare;
    bool m_endsAtExit = false;
    bool m_shutDown = false;
};

// A process serves DocumentsPerProcess() documents, then it is replaced: 1000, or
// MENDORA_OFFICE_DOCUMENTS_PER_PROCESS when that is set.
constexpr int kDocumentsPerProcess = 1000;
int DocumentsPerProcess();
// A process whose resident memory passes this bound is replaced.
constexpr std::int64_t kResidentBound = std::int64_t(1) << 30;

// One process more than the instances use is started ahead of time, since a salvage creates
// several instances one after another and a start costs about a second. MENDORA_OFFICE_SPARE=0
// turns this off.
bool SpareWanted();

} // namespace mendora::platform::office
