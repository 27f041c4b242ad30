#include "platform/office/OfficeHost.h"

#include "platform/office/OfficeDocument.h"
#include "platform/office/OfficeLog.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <QDir>
#include <QUuid>

#include <condition_variable>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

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

OfficeHost::~OfficeHost() {
    end();
}

bool OfficeHost::start(QString* error) {
    // A start that hangs inside a call to the office (which the retries cannot time out) is
    // ended by killing the group, which makes that call fail.
    const bool started = runWithin(kStartDeadline, [&] { return launch(error); });
    if (!started) {
        if (error->isEmpty())
            *error = QStringLiteral("the office did not start in time");
        end();
    }
    return started;
}

bool OfficeHost::runWithin(std::chrono::milliseconds limit, const std::function<bool()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            late = true;
            const pid_t group = m_group.load();
            if (group > 0)
                kill(-group, SIGKILL);
        }
    });
    bool ok = false;
    try {
        ok = work();
    } catch (const css::uno::Exception& e) {
        qCWarning(lcOffice) << "office call failed:" << ToQString(e.Message);
    } catch (const std::exception& e) {
        qCWarning(lcOffice) << "office call failed:" << e.what();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    if (late)
        qCWarning(lcOffice) << "the office did not answer within" << limit.count() << "ms";
    return ok && !late;
}

bool OfficeHost::launch(QString* error) {
    if (!LocalUnoContext().is()) {
        *error = QStringLiteral("the UNO runtime cannot start");
        return false;
    }
    // Under the lock and only while the process has not been ended: an end that comes during
    // the start must not miss a process or a profile made after it.
    std::unique_lock lock(m_mutex);
    if (m_ended.load()) {
        *error = QStringLiteral("ended during its start");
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
    // The office keeps its scratch files in the profile, so that they go with it: a process
    // that is killed never removes its own.
    const QString officeTemp = m_profile.path() + QStringLiteral("/tmp");
    QDir().mkpath(officeTemp);
    if (!m_process.start(QStringLiteral(MENDORA_LIBREOFFICE_PROGRAM_DIR "/soffice"), arguments,
                         officeTemp, error))
        return false;
    m_group.store(m_process.processGroup());
    lock.unlock();
    return connect(pipeName, error);
}

bool OfficeHost::connect(const QString& pipeName, QString* error) {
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
                    std::unique_lock lock(m_mutex);
                    // An end that came meanwhile has taken down all it found: a connection
                    // kept now would outlive it, and its bridge would go down at the exit.
                    if (m_ended.load()) {
                        lock.unlock();
                        disposeBridge(bridge);
                        *error = QStringLiteral("ended during its start");
                        return false;
                    }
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

css::uno::Reference<css::uno::XComponentContext> OfficeHost::context() const {
    std::lock_guard lock(m_mutex);
    return m_context;
}

css::uno::Reference<css::frame::XDesktop2> OfficeHost::desktop() const {
    std::lock_guard lock(m_mutex);
    return m_desktop;
}

bool OfficeHost::closeAllDocuments() {
    const auto desktop = this->desktop();
    if (!desktop.is())
        return false;
    std::vector<css::uno::Reference<css::frame::XModel>> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_heldDocuments);
    }
    // Collected first: closing a document changes the list being walked.
    std::vector<css::uno::Reference<css::lang::XComponent>> documents;
    for (const auto& model : held)
        documents.emplace_back(model, css::uno::UNO_QUERY);
    const auto components = desktop->getComponents()->createEnumeration();
    while (components->hasMoreElements()) {
        css::uno::Reference<css::lang::XComponent> document(components->nextElement(),
                                                            css::uno::UNO_QUERY);
        if (document.is())
            documents.push_back(document);
    }
    for (const auto& document : documents)
        CloseOfficeDocument(document);
    return true;
}

void OfficeHost::holdDocument(const css::uno::Reference<css::frame::XModel>& document) {
    std::lock_guard lock(m_mutex);
    if (document.is() && !m_ended.load())
        m_heldDocuments.push_back(document);
}

void OfficeHost::releaseDocument(const css::uno::Reference<css::frame::XModel>& document) {
    // Compared as the same reference, which needs no call into the office: a call under the
    // lock could hold up end() behind a process that no longer answers.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_heldDocuments, [&](const auto& held) { return held.get() == document.get(); });
}

void OfficeHost::end() {
    m_ended.store(true);
    css::uno::Reference<css::bridge::XBridge> bridge;
    // Documents still held are let go outside the lock: with the process gone there is nothing
    // left to close.
    std::vector<css::uno::Reference<css::frame::XModel>> held;
    {
        std::lock_guard lock(m_mutex);
        m_group.store(-1);
        // Killing the group first makes the bridge see the pipe close, so that a call blocked
        // in it returns with a failure instead of holding up the dispose.
        m_process.endGroup();
        m_profile.remove();
        bridge = std::move(m_bridge);
        m_bridge.clear();
        m_desktop.clear();
        m_context.clear();
        held.swap(m_heldDocuments);
    }
    disposeBridge(bridge);
}

bool OfficeHost::isRunning() const {
    std::lock_guard lock(m_mutex);
    return !m_ended.load() && m_process.groupAlive();
}

std::int64_t OfficeHost::residentBytes() const {
    const pid_t group = m_group.load();
    return group > 0 ? ProcessGroupResidentBytes(group) : 0;
}

} // namespace mendora::platform::office
