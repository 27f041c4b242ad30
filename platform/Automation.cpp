#include "platform/Automation.h"

#include "platform/WatchedCall.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace mendora::platform {

namespace {

const QString kWordProgId = QStringLiteral("Word.Application");

struct Server {
    AutomationServerFactory factory;
    std::shared_ptr<OfficeProcessControl> control;
};

using ModuleEntry = bool (*)(AutomationServerFactory*, std::shared_ptr<OfficeProcessControl>*);

// Explicit registrations (the tests' scripted servers) come before what the office module gave,
// so a test can stand in for the office component and step aside again.
struct Registry {
    std::mutex mutex;
    std::map<QString, Server> servers;
    bool moduleTried = false;
    Server module;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

[[maybe_unused]] QString executableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Empty when the module is not to be loaded at all.
QString officeModulePath() {
    if (qEnvironmentVariableIsSet("MENDORA_OFFICE_MODULE"))
        return qEnvironmentVariable("MENDORA_OFFICE_MODULE");
#ifdef MENDORA_OFFICE_MODULE_PATH
    return QStringLiteral(MENDORA_OFFICE_MODULE_PATH);
#else
    return executableFolder() + QStringLiteral("/libmendora_office.so");
#endif
}

// Loads the office module and takes the server it offers. The module stays loaded for the rest
// of the process: the server's code lives in it. Called with the registry's mutex held.
Server loadOfficeModule() {
    const QString path = officeModulePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {};
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, "mendora_office_server"));
    if (!entry)
        return {};
    Server server;
    try {
        if (!entry(&server.factory, &server.control) || !server.factory)
            return {};
    } catch (...) {
        return {};
    }
    return server;
}

} // namespace

void AutomationRegistry::registerServer(const QString& progId, AutomationServerFactory factory,
                                        std::shared_ptr<OfficeProcessControl> control) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.servers[progId] = Server{std::move(factory), std::move(control)};
}

void AutomationRegistry::unregisterServer(const QString& progId) {
    Server removed;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.servers.find(progId);
        if (it == r.servers.end())
            return;
        removed = std::move(it->second);
        r.servers.erase(it);
    }
    // The server's last references go outside the lock, in case its clean-up takes time.
}

std::shared_ptr<AutomationObject> AutomationRegistry::create(const QString& progId) {
    AutomationServerFactory factory;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.servers.find(progId);
        if (it != r.servers.end()) {
            factory = it->second.factory;
        } else if (progId == kWordProgId) {
            if (!r.moduleTried) {
                r.moduleTried = true;
                r.module = loadOfficeModule();
            }
            factory = r.module.factory;
        }
    }
    // Starting a server may take seconds; other threads may look up the registry meanwhile.
    if (!factory)
        return nullptr;
    try {
        return factory();
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<OfficeProcessControl> AutomationRegistry::processControl(const QString& progId) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.servers.find(progId);
    if (it != r.servers.end())
        return it->second.control;
    // An office module that was never loaded has started nothing.
    if (progId == kWordProgId)
        return r.module.control;
    return nullptr;
}

void AutomationRegistry::forgetOfficeModule() {
    Server dropped;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    dropped = std::move(r.module);
    r.module = Server{};
    r.moduleTried = false;
}

namespace {

std::vector<std::shared_ptr<OfficeProcessControl>> allControls() {
    std::vector<std::shared_ptr<OfficeProcessControl>> controls;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [progId, server] : r.servers) {
        if (server.control)
            controls.push_back(server.control);
    }
    if (r.module.control)
        controls.push_back(r.module.control);
    return controls;
}

} // namespace

void AutomationRegistry::endOverdueCalls() {
    // Outside the registry's lock, as below.
    for (const auto& control : allControls())
        control->endOverdueInstances();
}

void AutomationRegistry::endOfficeProcesses() {
    // Outside the registry's lock: ending a process waits for it.
    for (const auto& control : allControls())
        control->endAllProcesses();
}

bool COleDispatchDriver::CreateDispatch(const QString& progId) {
    m_object = AutomationRegistry::create(progId);
    return m_object != nullptr;
}

Variant COleDispatchDriver::InvokeHelper(int dispatchId, InvokeKind kind,
                                         const std::vector<Variant>& args) {
    if (!m_object)
        return {};
    const WatchedCall watched;
    // Whatever a server throws reaches the callers as the one kind of failure they catch.
    try {
        return m_object->invoke(dispatchId, kind, args);
    } catch (const AutomationFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AutomationFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw AutomationFailure(QStringLiteral("Unknown automation failure"));
    }
}

} // namespace mendora::platform
