#pragma once

#include "platform/office/OfficeProcess.h"
#include "platform/office/OfficeProfile.h"
#include "platform/office/UnoRuntime.h"

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace mendora::platform::office {

// One office process that the program started and keeps running between application instances:
// its own profile, reached over its own pipe. Serves one application instance at a time.
class OfficeHost {
public:
    OfficeHost() = default;
    ~OfficeHost();
    OfficeHost(const OfficeHost&) = delete;
    OfficeHost& operator=(const OfficeHost&) = delete;

    // Starts the office and connects to it; false (with the reason) when that fails, and the
    // process is gone again.
    bool start(QString* error);

    // Null once the process has ended.
    css::uno::Reference<css::uno::XComponentContext> context() const;
    css::uno::Reference<css::frame::XDesktop2> desktop() const;

    // Runs work; when it has not returned within limit, the process is killed, which makes the
    // office call that holds it up fail. False when work failed or ran out of time.
    bool runWithin(std::chrono::milliseconds limit, const std::function<bool()>& work);
    // Closes every document the process still holds, without saving; false when the office did
    // not answer.
    bool closeAllDocuments();
    // Documents are loaded without a window, so the office's desktop does not list them: the
    // host keeps them until they are closed, for closeAllDocuments.
    void holdDocument(const css::uno::Reference<css::frame::XModel>& document);
    void releaseDocument(const css::uno::Reference<css::frame::XModel>& document);

    // Kills the process group, waits for it to end and removes the profile. Safe from any
    // thread, also while another thread is inside a call; later calls fail.
    void end();
    bool hasEnded() const { return m_ended.load(); }
    // True while the office process group still runs.
    bool isRunning() const;
    // The process group; -1 before the start and after the end.
    pid_t processGroup() const { return m_group.load(); }

    // Documents opened or created in this process, for the replacement rule.
    void countDocument() { ++m_documents; }
    int documentsServed() const { return m_documents.load(); }
    // The resident memory of the whole process group.
    std::int64_t residentBytes() const;

private:
    bool launch(QString* error);
    bool connect(const QString& pipeName, QString* error);

    OfficeProfile m_profile;
    OfficeProcess m_process;
    css::uno::Reference<css::bridge::XBridge> m_bridge;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    std::vector<css::uno::Reference<css::frame::XModel>> m_heldDocuments;
    mutable std::mutex m_mutex; // guards the references, the process and the profile
    std::atomic<bool> m_ended{false};
    std::atomic<pid_t> m_group{-1};
    std::atomic<int> m_documents{0};
};

} // namespace mendora::platform::office
