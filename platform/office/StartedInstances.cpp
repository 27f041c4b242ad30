#include "platform/office/StartedInstances.h"

#include "platform/office/OfficeApplication.h"

#include <QByteArray>

namespace mendora::platform::office {

std::chrono::milliseconds CallDeadline() {
    bool ok = false;
    const qlonglong ms = qEnvironmentVariableIntValue("MENDORA_OFFICE_CALL_DEADLINE_MS", &ok);
    if (ok && ms > 0)
        return std::chrono::milliseconds(ms);
    return std::chrono::seconds(120);
}

StartedInstances::~StartedInstances() {
    terminateStartedInstances();
}

std::shared_ptr<AutomationObject> StartedInstances::createApplication() {
    QString error;
    auto instance = OfficeInstance::start(&error);
    if (!instance) {
        qWarning("office instance not started: %s", qPrintable(error));
        return nullptr;
    }
    {
        std::lock_guard lock(m_mutex);
        m_instances.push_back(instance);
    }
    return std::make_shared<OfficeApplication>(std::move(instance));
}

std::vector<std::shared_ptr<OfficeInstance>> StartedInstances::takeAll() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_instances, {});
}

void StartedInstances::terminateStartedInstances() {
    for (const auto& instance : takeAll())
        instance->end();
}

void StartedInstances::endOverdueInstances() {
    const auto deadline = CallDeadline();
    std::vector<std::shared_ptr<OfficeInstance>> overdue;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_instances, [&](const std::shared_ptr<OfficeInstance>& instance) {
            if (instance->hasEnded())
                return true;
            if (!instance->callOverdue(deadline))
                return false;
            overdue.push_back(instance);
            return true;
        });
    }
    // Outside the lock: ending waits for the process group.
    for (const auto& instance : overdue)
        instance->end();
}

} // namespace mendora::platform::office
