#pragma once

#include "platform/office/OfficeHost.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextCursor.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mendora::platform::office {

class OfficeInstance;

// Where an application instance hands its office process back when it quits.
class OfficeInstanceOwner {
public:
    virtual ~OfficeInstanceOwner() = default;
    // Closes the instance's documents, ends the instance and takes its process back.
    virtual void quit(OfficeInstance& instance) = 0;
};

// One application instance: a session on an office process that it holds until it quits or is
// ended. It sees only its own documents; once ended, every call through it fails.
class OfficeInstance {
public:
    OfficeInstance(std::shared_ptr<OfficeHost> host, std::weak_ptr<OfficeInstanceOwner> owner)
        : m_host(std::move(host)), m_owner(std::move(owner)) {}
    OfficeInstance(const OfficeInstance&) = delete;
    OfficeInstance& operator=(const OfficeInstance&) = delete;

    // Marks one automation call while it runs, so that a hung call can be found; raises when
    // the instance or its process has ended.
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

    // The document the application's selection refers to: the last one this instance opened or
    // added.
    css::uno::Reference<css::frame::XModel> activeDocument() const;
    // Takes a document that this instance opened or added as its active one.
    void setActiveDocument(const css::uno::Reference<css::frame::XModel>& document);
    void forgetDocument(const css::uno::Reference<css::frame::XModel>& document);
    // Where the selection of one of the instance's documents stands: the documents have no
    // window and so no view cursor of their own. Null until one is kept.
    css::uno::Reference<css::text::XTextCursor>
    selectionOf(const css::uno::Reference<css::frame::XModel>& document) const;
    void keepSelection(const css::uno::Reference<css::frame::XModel>& document,
                       const css::uno::Reference<css::text::XTextCursor>& cursor);

    // Quit: closes the documents and hands the process back.
    void quit();
    // Ends the instance alone; its process lives on.
    void end();
    bool hasEnded() const { return m_ended.load() || m_host->hasEnded(); }
    const std::shared_ptr<OfficeHost>& host() const { return m_host; }
    // True while a call runs, and when it has been running for longer than deadline.
    bool callRunning() const { return m_callStarted.load() != 0; }
    bool callOverdue(std::chrono::milliseconds deadline) const;

private:
    const std::shared_ptr<OfficeHost> m_host;
    const std::weak_ptr<OfficeInstanceOwner> m_owner;
    mutable std::mutex m_mutex; // guards the active document and the selections
    css::uno::Reference<css::frame::XModel> m_activeDocument;
    std::vector<std::pair<css::uno::Reference<css::frame::XModel>,
                          css::uno::Reference<css::text::XTextCursor>>>
        m_selections;
    std::atomic<bool> m_ended{false};
    // steady_clock ticks at the start of the running call; 0 when no call runs.
    std::atomic<std::chrono::steady_clock::rep> m_callStarted{0};
};

} // namespace mendora::platform::office
