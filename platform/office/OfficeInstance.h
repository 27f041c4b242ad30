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
#include <memory>
#include <mutex>

namespace mendora::platform::office {

// One application instance: one office process with its own profile, reached over its own pipe.
class OfficeInstance {
public:
    // Starts the office and connects to it; null (with the reason) when that fails.
    static std::shared_ptr<OfficeInstance> start(QString* error);
    ~OfficeInstance();
    OfficeInstance(const OfficeInstance&) = delete;
    OfficeInstance& operator=(const OfficeInstance&) = delete;

    // Marks one automation call while it runs, so that a hung call can be found.
    class Call {
    public:
        explicit Call(OfficeInstance& instance);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        OfficeInstance& m_instance;
    };

    // Null once the instance has ended.
    css::uno::Reference<css::uno::XComponentContext> context() const;
    css::uno::Reference<css::frame::XDesktop2> desktop() const;

    // The document the application's selection refers to: the last one opened or added.
    css::uno::Reference<css::frame::XModel> activeDocument() const;
    void setActiveDocument(const css::uno::Reference<css::frame::XModel>& document);
    void forgetDocument(const css::uno::Reference<css::frame::XModel>& document);

    // Kills the process group, waits for it to end and removes the profile. Safe from any
    // thread, also while another thread is inside a call; later calls fail.
    void end();
    bool hasEnded() const { return m_ended.load(); }
    // True while the office process group still runs.
    bool isRunning() const;
    // True when a call has been running for longer than deadline.
    bool callOverdue(std::chrono::milliseconds deadline) const;

private:
    OfficeInstance() = default;
    bool launch(QString* error);
    bool connect(const QString& pipeName, QString* error);

    OfficeProfile m_profile;
    OfficeProcess m_process;
    css::uno::Reference<css::bridge::XBridge> m_bridge;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    mutable std::mutex m_mutex; // guards the references, the process and the profile
    css::uno::Reference<css::frame::XModel> m_activeDocument;
    std::atomic<bool> m_ended{false};
    // The process group while the start runs, for the start's watchdog.
    std::atomic<pid_t> m_startingGroup{-1};
    // steady_clock ticks at the start of the running call; 0 when no call runs.
    std::atomic<std::chrono::steady_clock::rep> m_callStarted{0};
};

} // namespace mendora::platform::office
