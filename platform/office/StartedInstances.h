#pragma once

#include "platform/Automation.h"
#include "platform/office/OfficeInstance.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace mendora::platform::office {

// The application instances that this program started. Ends only those, never an office
// process that someone else runs.
class StartedInstances : public OfficeProcessControl {
public:
    StartedInstances() = default;
    ~StartedInstances() override;

    // Starts one more instance and gives its application object; null when it cannot start.
    std::shared_ptr<AutomationObject> createApplication();

    void terminateStartedInstances() override;
    void endOverdueInstances() override;

private:
    std::vector<std::shared_ptr<OfficeInstance>> takeAll();

    std::mutex m_mutex;
    std::vector<std::shared_ptr<OfficeInstance>> m_instances;
};

// How long one call into an instance may run before the instance counts as hung: 120 s, or
// MENDORA_OFFICE_CALL_DEADLINE_MS milliseconds when that is set.
std::chrono::milliseconds CallDeadline();

} // namespace mendora::platform::office
