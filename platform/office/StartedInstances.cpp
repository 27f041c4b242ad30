#include "platform/office/StartedInstances.h"

#include "platform/office/OfficeApplication.h"

#include <QByteArray>

#include <cstdlib>

namespace mendora::platform::office {

std::chrono::milliseconds CallDeadline() {
    bool ok = false;
    const qlonglong ms = qEnvironmentVariableIntValue("MENDORA_OFFICE_CALL_DEADLINE_MS", &ok);
    if (ok && ms > 0)
        return std::chrono::milliseconds(ms);
    return std::chrono::seconds(120);
}

bool SpareWanted() {
    return !qEnvironmentVariableIsSet("MENDORA_OFFICE_SPARE") ||
           qEnvironmentVariableIntValue("MENDORA_OFFICE_SPARE") != 0;
}

namespace {

// The servers whose instances must end when the program exits. The list outlives every static
// object, since it is read at exit.
struct ServersToEndAtExit {
    std::mutex mutex;
    std::vector<std::weak_ptr<StartedInstances>> servers;
};

ServersToEndAtExit& serversToEndAtExit() {
    static auto* servers = new ServersToEndAtExit;
    return *servers;
}

// Registered once the UNO runtime is up, so it runs before the runtime's own static objects are
// destroyed: taking the bridges down later would use a runtime that is already gone.
void endServersAtExit() {
    std::vector<std::weak_ptr<StartedInstances>> servers;
    {
        ServersToEndAtExit& list = serversToEndAtExit();
        std::lock_guard lock(list.mutex);
        servers.swap(list.servers);
    }
    for (const auto& weak : servers) {
        if (const auto server = weak.lock())
            server->shutdown();
    }
}

} // namespace

StartedInstances::~StartedInstances() {
    shutdown();
}

void StartedInstances::shutdown() {
    terminateStartedInstances();
    if (const auto spare = takeSpare())
        spare->end();
}

std::shared_ptr<AutomationObject> StartedInstances::createApplication() {
    auto instance = takeSpare();
    if (!instance) {
        QString error;
        instance = OfficeInstance::start(&error);
        if (!instance) {
            qWarning("office instance not started: %s", qPrintable(error));
            return nullptr;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_instances.push_back(instance);
    }
    endAtExit();
    if (SpareWanted())
        startSpare();
    return std::make_shared<OfficeApplication>(std::move(instance));
}

void StartedInstances::endAtExit() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(endServersAtExit); });
    std::lock_guard lock(m_mutex);
    if (m_endsAtExit)
        return;
    m_endsAtExit = true;
    ServersToEndAtExit& list = serversToEndAtExit();
    std::lock_guard listLock(list.mutex);
    list.servers.push_back(weak_from_this());
}

std::shared_ptr<OfficeInstance> StartedInstances::takeSpare() {
    std::future<std::shared_ptr<OfficeInstance>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = std::move(m_spare);
    }
    if (!pending.valid())
        return nullptr;
    auto spare = pending.get();
    // A spare that died while it waited is of no use.
    if (spare && !spare->isRunning()) {
        spare->end();
        spare.reset();
    }
    return spare;
}

void StartedInstances::startSpare() {
    std::lock_guard lock(m_mutex);
    if (m_spare.valid())
        return;
    m_spare = std::async(std::launch::async, [] {
        QString error;
        auto spare = OfficeInstance::start(&error);
        if (!spare)
            qWarning("spare office instance not started: %s", qPrintable(error));
        return spare;
    });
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
