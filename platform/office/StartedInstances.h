#pragma once

#include "platform/Automation.h"
#include "platform/office/OfficeInstance.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace mendora::platform::office {

// The application instances that this program started. Ends only those, never an office
// process that someone else runs. When asked for (SpareWanted), the next instance is started
// ahead of time while one works; that spare is no application instance yet, so ending the
// started instances leaves it alone, and it ends with this object.
class StartedInstances : public OfficeProcessControl,
                         public std::enable_shared_from_this<StartedInstances> {
public:
    StartedInstances() = default;
    ~StartedInstances() override;
    StartedInstances(const StartedInstances&) = delete;
    StartedInstances& operator=(const StartedInstances&) = delete;

    // Starts one more instance and gives its application object; null when it cannot start.
    std::shared_ptr<AutomationObject> createApplication();

    void terminateStartedInstances() override;
    void endOverdueInstances() override;

    // Ends the started instances and the spare.
    void shutdown();

private:
    std::vector<std::shared_ptr<OfficeInstance>> takeAll();
    // The spare when it started and still runs, else null; no spare is pending afterwards.
    std::shared_ptr<OfficeInstance> takeSpare();
    void startSpare();
    // Has the instances end when the program exits, while the UNO runtime still works.
    void endAtExit();

    std::mutex m_mutex;
    std::vector<std::shared_ptr<OfficeInstance>> m_instances;
    std::future<std::shared_ptr<OfficeInstance>> m_spare;
    bool m_endsAtExit = false;
};

// Each creation starts the next instance ahead of time, since a salvage creates several instances
// one after another and a start costs about a second. The spare's profile stays in the temporary
// folder until the program exits. MENDORA_OFFICE_SPARE=0 turns this off.
bool SpareWanted();

// How long one call into an instance may run before the instance counts as hung: 120 s, or
// MENDORA_OFFICE_CALL_DEADLINE_MS milliseconds when that is set.
std::chrono::milliseconds CallDeadline();

} // namespace mendora::platform::office
