#include "platform/office/StartedInstances.h"

#include "platform/CallDeadline.h"
#include "platform/office/OfficeApplication.h"
#include "platform/office/OfficeLog.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>

namespace mendora::platform::office {

int DocumentsPerProcess() {
    bool ok = false;
    const int documents = qEnvironmentVariableIntValue("MENDORA_OFFICE_DOCUMENTS_PER_PROCESS", &ok);
    return ok && documents > 0 ? documents : kDocumentsPerProcess;
}

bool SpareWanted() {
    return !qEnvironmentVariableIsSet("MENDORA_OFFICE_SPARE") ||
           qEnvironmentVariableIntValue("MENDORA_OFFICE_SPARE") != 0;
}

namespace {

// Closing an instance's documents takes well under a second; a process that takes longer than
// this (or than the call deadline, when that is shorter) counts as not answering.
constexpr std::chrono::milliseconds kCloseDeadline = std::chrono::seconds(30);

std::chrono::milliseconds closeDeadline() {
    return std::min(kCloseDeadline, platform::CallDeadline());
}

// The servers whose processes must end when the program exits. The list outlives every static
// object, since it is read at exit.
struct ServersToEndAtExit {
    std::mutex mutex;
    std::vector<std::weak_ptr<StartedInstances>> servers;
};

ServersToEndAtExit& serversToEndAtExit() {
    static auto* servers = new ServersToEndAtExit;
    return *servers;
}

// Registered once the UNO runtime is up and has made its statics, so it runs before the
// runtime's own static objects are destroyed: taking the bridges down later would use a runtime
// that is already gone (a static made on first use, after the registration, was destroyed
// before it and crashed the exit). Main ends the processes before the exit all the same
// (OfficeProcessesEndWithScope); this is for an exit that comes another way.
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

template <typename T> void eraseOne(std::vector<std::shared_ptr<T>>& list, const T* item) {
    std::erase_if(list, [item](const std::shared_ptr<T>& entry) { return entry.get() == item; });
}

} // namespace

StartedInstances::~StartedInstances() {
    shutdown();
}

void StartedInstances::shutdown() {
    std::vector<std::shared_ptr<OfficeInstance>> instances;
    std::vector<std::shared_ptr<OfficeHost>> hosts;
    std::future<std::shared_ptr<OfficeHost>> spare;
    {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
        instances = std::exchange(m_instances, {});
        hosts = std::exchange(m_hosts, {});
        m_ready.clear();
        spare = std::move(m_spare);
    }
    for (const auto& instance : instances)
        instance->end();
    // Ending a starting spare makes its start fail, so waiting for it is short.
    for (const auto& host : hosts)
        host->end();
    if (spare.valid()) {
        if (const auto host = spare.get())
            host->end();
    }
}

std::shared_ptr<AutomationObject> StartedInstances::createApplication() {
    auto host = takeHost();
    if (!host)
        return nullptr;
    auto instance = std::make_shared<OfficeInstance>(host, weak_from_this());
    {
        std::lock_guard lock(m_mutex);
        m_instances.push_back(instance);
    }
    endAtExit();
    startSpareIfWanted();
    return std::make_shared<OfficeApplication>(std::move(instance));
}

std::shared_ptr<OfficeHost> StartedInstances::takeHost() {
    for (;;) {
        std::shared_ptr<OfficeHost> host;
        {
            std::lock_guard lock(m_mutex);
            if (m_shutDown)
                return nullptr;
            if (m_ready.empty())
                break;
            // The one handed back last: the spare stays in reserve.
            host = m_ready.back();
            m_ready.pop_back();
        }
        // One that was killed from outside while it waited is of no use.
        if (host->isRunning())
            return host;
        qCWarning(lcOffice) << "an office process ended while it waited for an instance";
        retire(host);
    }
    if (auto reclaimed = reclaimAbandoned())
        return reclaimed;
    if (auto spare = takeSpare())
        return spare;
    return startHost();
}

std::shared_ptr<OfficeHost> StartedInstances::reclaimAbandoned() {
    std::shared_ptr<OfficeInstance> abandoned;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& instance : m_instances) {
            // Held here only: nothing can call it any more, and the next TerminateWord would
            // close its documents all the same.
            if (instance.use_count() == 1 && !instance->callRunning() && !instance->hasEnded()) {
                abandoned = instance;
                break;
            }
        }
    }
    if (!abandoned)
        return nullptr;
    const auto host = abandoned->host();
    release(host, *abandoned, true);
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_ready.begin(), m_ready.end(), host);
    if (it == m_ready.end())
        return nullptr;
    m_ready.erase(it);
    return host;
}

std::shared_ptr<OfficeHost> StartedInstances::startHost() {
    auto host = std::make_shared<OfficeHost>();
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return nullptr;
        m_hosts.push_back(host);
    }
    QString error;
    if (host->start(&error))
        return host;
    qCWarning(lcOffice) << "office process not started:" << error;
    std::lock_guard lock(m_mutex);
    eraseOne(m_hosts, host.get());
    return nullptr;
}

std::shared_ptr<OfficeHost> StartedInstances::takeSpare() {
    std::future<std::shared_ptr<OfficeHost>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = std::move(m_spare);
    }
    if (!pending.valid())
        return nullptr;
    auto spare = pending.get();
    {
        // A spare that failed to start is ended already.
        std::lock_guard lock(m_mutex);
        std::erase_if(m_hosts,
                      [](const std::shared_ptr<OfficeHost>& host) { return host->hasEnded(); });
    }
    if (spare && !spare->isRunning()) {
        retire(spare);
        spare.reset();
    }
    return spare;
}

void StartedInstances::startSpareIfWanted() {
    if (!SpareWanted())
        return;
    std::lock_guard lock(m_mutex);
    if (m_shutDown || m_spare.valid() || !m_ready.empty())
        return;
    // Counted among the program's processes from now on, so that it ends with them. The start
    // itself holds nothing of this object, which may go away meanwhile.
    auto host = std::make_shared<OfficeHost>();
    m_hosts.push_back(host);
    m_spare = std::async(std::launch::async, [host]() -> std::shared_ptr<OfficeHost> {
        QString error;
        if (host->start(&error))
            return host;
        qCWarning(lcOffice) << "spare office process not started:" << error;
        return nullptr;
    });
}

void StartedInstances::retire(const std::shared_ptr<OfficeHost>& host) {
    {
        std::lock_guard lock(m_mutex);
        eraseOne(m_hosts, host.get());
        eraseOne(m_ready, host.get());
    }
    host->end();
}

void StartedInstances::release(const std::shared_ptr<OfficeHost>& host, OfficeInstance& instance,
                               bool closeFirst) {
    // A Quit and a terminate on another thread may both come for the instance: the first takes
    // it, so that its process is handed back once only.
    std::shared_ptr<OfficeInstance> taken;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(
            m_instances.begin(), m_instances.end(),
            [&](const std::shared_ptr<OfficeInstance>& i) { return i.get() == &instance; });
        if (it == m_instances.end())
            return;
        taken = std::move(*it);
        m_instances.erase(it);
    }
    bool answered = false;
    if (closeFirst && !host->hasEnded())
        answered = host->runWithin(closeDeadline(), [&] { return host->closeAllDocuments(); });
    taken->end();
    bool keep = answered && host->documentsServed() < DocumentsPerProcess();
    if (keep) {
        // Also tells whether the process still runs: a group without members holds nothing.
        const std::int64_t resident = host->residentBytes();
        keep = resident > 0 && resident <= kResidentBound;
        if (!keep)
            qCWarning(lcOffice) << "office process replaced at" << resident << "resident bytes";
    } else if (answered) {
        qCWarning(lcOffice) << "office process replaced after" << host->documentsServed()
                            << "documents";
    }
    {
        std::lock_guard lock(m_mutex);
        if (keep && !m_shutDown) {
            m_ready.push_back(host);
            return;
        }
    }
    retire(host);
    startSpareIfWanted();
}

void StartedInstances::quit(OfficeInstance& instance) {
    release(instance.host(), instance, true);
}

void StartedInstances::endAtExit() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        MakeUnoRuntimeStatics();
        std::atexit(endServersAtExit);
    });
    std::lock_guard lock(m_mutex);
    if (m_endsAtExit)
        return;
    m_endsAtExit = true;
    ServersToEndAtExit& list = serversToEndAtExit();
    std::lock_guard listLock(list.mutex);
    list.servers.push_back(weak_from_this());
}

void StartedInstances::terminateStartedInstances() {
    std::vector<std::shared_ptr<OfficeInstance>> instances;
    {
        std::lock_guard lock(m_mutex);
        instances = m_instances;
    }
    // An instance inside a call on another thread holds its process; ending that process is
    // the only way to take the instance's documents away.
    for (const auto& instance : instances)
        release(instance->host(), *instance, !instance->callRunning());
}

void StartedInstances::endOverdueInstances() {
    const auto deadline = platform::CallDeadline();
    std::vector<std::shared_ptr<OfficeInstance>> overdue;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& instance : m_instances) {
            if (instance->callOverdue(deadline))
                overdue.push_back(instance);
        }
    }
    // The call fails once its process is gone; the instance stays until it quits or is ended,
    // and the next instance gets another process.
    for (const auto& instance : overdue) {
        qCWarning(lcOffice) << "an office call ran past" << deadline.count() << "ms";
        retire(instance->host());
        startSpareIfWanted();
    }
}

std::vector<std::int64_t> StartedInstances::ownedProcessGroups() const {
    std::vector<std::int64_t> groups;
    std::lock_guard lock(m_mutex);
    for (const auto& host : m_hosts) {
        const pid_t group = host->processGroup();
        if (group > 0 && !host->hasEnded())
            groups.push_back(group);
    }
    return groups;
}

} // namespace mendora::platform::office
