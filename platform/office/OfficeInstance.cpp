#include "platform/office/OfficeInstance.h"

#include "platform/Automation.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <QDir>
#include <QUuid>

#include <condition_variable>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace mendora::platform::office {

namespace {

// A cold start with a fresh profile takes one to three seconds; a loaded machine takes longer.
constexpr auto kConnectWait = std::chrono::seconds(60);
constexpr auto kConnectRetry = std::chrono::milliseconds(50);
constexpr auto kStartDeadline = kConnectWait + std::chrono::seconds(10);

void disposeBridge(const css::uno::Reference<css::bridge::XBridge>& bridge) {
    if (!bridge.is())
        return;
    try {
        css::uno::Reference<css::lang::XComponent>(bridge, css::uno::UNO_QUERY_THROW)->dispose();
    } catch (const css::uno::Exception&) {
    }
}

QString uniquePipeName() {
    return QStringLiteral("mendora-%1-%2")
        .arg(getpid())
        .arg(QUuid::createUuid().toString(QUuid::Id128));
}

} // namespace

std::shared_ptr<OfficeInstance> OfficeInstance::start(QString* error) {
    std::shared_ptr<OfficeInstance> instance(new OfficeInstance);
    // A start that hangs inside a call to the office (which the retries cannot time out) is
    // ended by killing the group, which makes that call fail.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, kStartDeadline, [&] { return done; })) {
            const pid_t group = instance->m_startingGroup.load();
            if (group > 0)
                kill(-group, SIGKILL);
        }
    });
    const bool started = instance->launch(error);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    if (!started) {
        instance->end();
        return nullptr;
    }
    return instance;
}

OfficeInstance::~OfficeInstance() {
    end();
}

bool OfficeInstance::launch(QString* error) {
    if (!LocalUnoContext().is()) {
        *error = QStringLiteral("the UNO runtime cannot start");
        return false;
    }
    if (!m_profile.create(error))
        return false;
    const QString pipeName = uniquePipeName();
    const QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName),
        QStringLiteral("-env:UserInstallation=") + m_profile.url(),
    };
    // The office keeps its scratch files in the profile, so that they go with it: an instance
    // that is killed never removes its own.
    const QString officeTemp = m_profile.path() + QStringLiteral("/tmp");
    QDir().mkpath(officeTemp);
    if (!m_process.start(QStringLiteral(MENDORA_LIBREOFFICE_PROGRAM_DIR "/soffice"), arguments,
                         officeTemp, error))
        return false;
    m_startingGroup.store(m_process.processGroup());
    return connect(pipeName, error);
}

bool OfficeInstance::connect(const QString& pipeName, QString* error) {
    const auto local = LocalUnoContext();
    const auto until = std::chrono::steady_clock::now() + kConnectWait;
    const rtl::OUString description = ToOUString(QStringLiteral("pipe,name=") + pipeName);
    try {
        const auto connector = css::connection::Connector::create(local);
        const auto bridges = css::bridge::BridgeFactory::create(local);
        for (;;) {
            if (!m_process.groupAlive()) {
                *error = QStringLiteral("the office ended during its start");
                return false;
            }
            css::uno::Reference<css::bridge::XBridge> bridge;
            try {
                const auto connection = connector->connect(description);
                bridge = bridges->createBridge(rtl::OUString(), "urp", connection, {});
                css::uno::Reference<css::uno::XComponentContext> context(
                    bridge->getInstance("StarOffice.ComponentContext"), css::uno::UNO_QUERY);
                if (context.is()) {
                    const auto desktop = css::frame::Desktop::create(context);
                    std::lock_guard lock(m_mutex);
                    m_bridge = bridge;
                    m_context = context;
                    m_desktop = desktop;
                    return true;
                }
            } catch (const css::connection::NoConnectException&) {
                // Not yet accepting.
            } catch (const css::uno::RuntimeException&) {
                // Accepting, but not yet serving the context.
            }
            disposeBridge(bridge);
            if (std::chrono::steady_clock::now() >= until) {
                *error = QStringLiteral("the office did not answer on its pipe");
                return false;
            }
            std::this_thread::sleep_for(kConnectRetry);
        }
    } catch (const css::uno::Exception& e) {
        *error = QStringLiteral("cannot connect to the office: ") + ToQString(e.Message);
        return false;
    }
}

css::uno::Reference<css::uno::XComponentContext> OfficeInstance::context() const {
    std::lock_guard lock(m_mutex);
    return m_context;
}

css::uno::Reference<css::frame::XDesktop2> OfficeInstance::desktop() const {
    std::lock_guard lock(m_mutex);
    return m_desktop;
}

css::uno::Reference<css::frame::XModel> OfficeInstance::activeDocument() const {
    std::lock_guard lock(m_mutex);
    return m_activeDocument;
}

void OfficeInstance::setActiveDocument(const css::uno::Reference<css::frame::XModel>& document) {
    std::lock_guard lock(m_mutex);
    m_activeDocument = document;
}

void OfficeInstance::forgetDocument(const css::uno::Reference<css::frame::XModel>& document) {
    std::lock_guard lock(m_mutex);
    if (m_activeDocument == document)
        m_activeDocument.clear();
}

void OfficeInstance::end() {
    m_ended.store(true);
    css::uno::Reference<css::bridge::XBridge> bridge;
    {
        std::lock_guard lock(m_mutex);
        // Killing the group first makes the bridge see the pipe close, so that a call blocked
        // in it returns with a failure instead of holding up the dispose.
        m_process.endGroup();
        m_profile.remove();
        bridge = std::move(m_bridge);
        m_bridge.clear();
        m_activeDocument.clear();
        m_desktop.clear();
        m_context.clear();
    }
    disposeBridge(bridge);
}

bool OfficeInstance::isRunning() const {
    std::lock_guard lock(m_mutex);
    return !m_ended.load() && m_process.groupAlive();
}

bool OfficeInstance::callOverdue(std::chrono::milliseconds deadline) const {
    const auto started = m_callStarted.load();
    if (started == 0 || m_ended.load())
        return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return now - started >
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline).count();
}

OfficeInstance::Call::Call(OfficeInstance& instance) : m_instance(instance) {
    if (instance.hasEnded())
        throw AutomationFailure(QStringLiteral("The remote procedure call failed."));
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    m_instance.m_callStarted.store(now == 0 ? 1 : now);
}

OfficeInstance::Call::~Call() {
    m_instance.m_callStarted.store(0);
}

} // namespace mendora::platform::office
