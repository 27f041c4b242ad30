#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace mendora::platform {

class AutomationObject;

// An automation argument or result.
struct Variant {
    enum class Type { Empty, Error, Bool, Int16, Int32, String, Object };

    Type type = Type::Empty;
    std::int32_t number = 0; // Error code, Bool (-1 or 0), Int16, Int32
    QString text;
    std::shared_ptr<AutomationObject> object;

    static Variant Missing() {
        return {Type::Error, static_cast<std::int32_t>(0x80020004u), {}, {}};
    }
    static Variant Bool(bool value) { return {Type::Bool, value ? -1 : 0, {}, {}}; }
    static Variant Int16(std::int16_t value) { return {Type::Int16, value, {}, {}}; }
    static Variant Int32(std::int32_t value) { return {Type::Int32, value, {}, {}}; }
    static Variant String(const QString& value) { return {Type::String, 0, value, {}}; }
    static Variant Object(std::shared_ptr<AutomationObject> value) {
        return {Type::Object, 0, {}, std::move(value)};
    }
    bool isMissing() const {
        return type == Type::Error && number == static_cast<std::int32_t>(0x80020004u);
    }
};

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// What a failed invocation raises; carries the server's description.
class AutomationFailure : public std::exception {
public:
    explicit AutomationFailure(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// One object of an automation server. invoke raises AutomationFailure when the member fails;
// a member that gives no object returns an Object variant holding null.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    virtual Variant invoke(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) = 0;
};

// Makes a new application object; null when the server cannot start.
using AutomationServerFactory = std::function<std::shared_ptr<AutomationObject>()>;

// Control over the office processes that a server started, for the process control and the
// window watcher.
class OfficeProcessControl {
public:
    virtual ~OfficeProcessControl() = default;
    // Ends every application instance that this program started and that still runs.
    virtual void terminateStartedInstances() = 0;
    // Ends every instance whose current call has run longer than the call deadline.
    virtual void endOverdueInstances() = 0;
    // The process groups of the office processes that this program started and that still run,
    // so that an office the user runs can be told from the program's own.
    virtual std::vector<std::int64_t> ownedProcessGroups() const { return {}; }
    // Ends every instance and every office process that this program started, now.
    virtual void endAllProcesses() {}
};

// The automation servers known to this process, by ProgID. "Word.Application" comes from the
// office component's module, loaded once per process on the first creation that finds nothing
// registered: the file named by MENDORA_OFFICE_MODULE when that is set (empty: no module), else
// the build's module path, else libmendora_office.so beside the executable. A module that is
// missing or reports the office suite unusable leaves "Word.Application" unregistered. Servers
// registered here (tests' scripted servers) come first and keep the module from loading.
class AutomationRegistry {
public:
    static void registerServer(const QString& progId, AutomationServerFactory factory,
                               std::shared_ptr<OfficeProcessControl> control = {});
    static void unregisterServer(const QString& progId);
    // Null when nothing is registered for the ProgID or the server cannot start.
    static std::shared_ptr<AutomationObject> create(const QString& progId);
    // Null when nothing is registered or the server has no process control.
    static std::shared_ptr<OfficeProcessControl> processControl(const QString& progId);
    // Drops the office module's server and lets the next creation look for the module again,
    // for tests that change MENDORA_OFFICE_MODULE. The module itself stays loaded.
    static void forgetOfficeModule();
    // Has every server end the calls that have run past the call deadline (CallDeadline).
    static void endOverdueCalls();
    // Ends every office process that the servers started, while the whole program still works:
    // once the program exits, the office runtime's own parts go away in an order of their own.
    static void endOfficeProcesses();
};

// Ends the office processes when the scope that holds it ends: main holds one, so that they end
// before the program exits.
class OfficeProcessesEndWithScope {
public:
    OfficeProcessesEndWithScope() = default;
    ~OfficeProcessesEndWithScope() { AutomationRegistry::endOfficeProcesses(); }
    OfficeProcessesEndWithScope(const OfficeProcessesEndWithScope&) = delete;
    OfficeProcessesEndWithScope& operator=(const OfficeProcessesEndWithScope&) = delete;
};

// Holds one automation object: create from a ProgID, attach a returned object, invoke members.
// Copies share the object; an invocation through an empty driver does nothing.
class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(std::shared_ptr<AutomationObject> object)
        : m_object(std::move(object)) {}
    virtual ~COleDispatchDriver() = default;

    bool CreateDispatch(const QString& progId);
    void AttachDispatch(std::shared_ptr<AutomationObject> object) { m_object = std::move(object); }
    void ReleaseDispatch() { m_object.reset(); }
    bool isNull() const { return !m_object; }
    const std::shared_ptr<AutomationObject>& object() const { return m_object; }

    // Raises AutomationFailure when the server does; returns Empty through an empty driver. A call
    // that runs past the call deadline has its server's process ended, and so fails (WatchedCall).
    Variant InvokeHelper(int dispatchId, InvokeKind kind, const std::vector<Variant>& args = {});

private:
    std::shared_ptr<AutomationObject> m_object;
};

} // namespace mendora::platform
