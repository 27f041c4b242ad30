/*
 * Keeps one application instance's own state over a shared host: its active document, the text
 * cursors standing in for selections, an ended flag and the start time of the running call.
 * Document bookkeeping goes to the host first and then to this instance's lists under its own
 * lock.
 */
#include "platform/office/OfficeInstance.h"

#include "platform/Automation.h"

namespace mendora::platform::office {

css::uno::Reference<css::uno::XComponentContext> OfficeInstance::context() const {
    // Null once this instance has ended, even while the host still serves other instances.
    return hasEnded() ? nullptr : m_host->context();
}

css::uno::Reference<css::frame::XDesktop2> OfficeInstance::desktop() const {
    return hasEnded() ? nullptr : m_host->desktop();
}

css::uno::Reference<css::frame::XModel> OfficeInstance::activeDocument() const {
    std::lock_guard lock(m_mutex);
    return m_activeDocument;
}

void OfficeInstance::setActiveDocument(const css::uno::Reference<css::frame::XModel>& document) {
    // Counted and held by the host so that closeAllDocuments reaches this windowless document. The
    // host is called before this instance's lock is taken, so the two locks are never held
    // together.
    m_host->countDocument();
    m_host->holdDocument(document);
    std::lock_guard lock(m_mutex);
    m_activeDocument = document;
}

void OfficeInstance::forgetDocument(const css::uno::Reference<css::frame::XModel>& document) {
    m_host->releaseDocument(document);
    // The documents are compared as the same references, without a call into the office.
    std::lock_guard lock(m_mutex);
    if (m_activeDocument.get() == document.get())
        m_activeDocument.clear();
    // Removes every entry for the document, because keepSelection does not check for duplicates.
    std::erase_if(m_selections,
                  [&](const auto& entry) { return entry.first.get() == document.get(); });
}

css::uno::Reference<css::text::XTextCursor>
OfficeInstance::selectionOf(const css::uno::Reference<css::frame::XModel>& document) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [model, cursor] : m_selections) {
        if (model.get() == document.get())
            return cursor;
    }
    return nullptr;
}

void OfficeInstance::keepSelection(const css::uno::Reference<css::frame::XModel>& document,
                                   const css::uno::Reference<css::text::XTextCursor>& cursor) {
    std::lock_guard lock(m_mutex);
    // The ended flag is read under the lock that end() clears under, so no selection is added
    // after that clear.
    if (!m_ended.load())
        m_selections.emplace_back(document, cursor);
}

void OfficeInstance::quit() {
    // A living owner closes the documents and takes the process back. Without one, the host is
    // ended as well.
    if (const auto owner = m_owner.lock()) {
        owner->quit(*this);
        return;
    }
    // The server is gone, and its processes with it.
    end();
    m_host->end();
}

void OfficeInstance::end() {
    // Set before the lock is taken, so that hasEnded() makes new calls fail at once.
    m_ended.store(true);
    std::lock_guard lock(m_mutex);
    m_activeDocument.clear();
    m_selections.clear();
}

bool OfficeInstance::callOverdue(std::chrono::milliseconds deadline) const {
    const auto started = m_callStarted.load();
    if (started == 0 || hasEnded())
        return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Compares raw ticks. With nanosecond ticks, a deadline of 5000 ms is 5,000,000,000 ticks.
    return now - started >
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline).count();
}

OfficeInstance::Call::Call(OfficeInstance& instance) : m_instance(instance) {
    if (instance.hasEnded())
        throw AutomationFailure(QStringLiteral("The remote procedure call failed."));
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // A clock reading of 0 is stored as 1, because 0 means no call runs.
    m_instance.m_callStarted.store(now == 0 ? 1 : now);
}

OfficeInstance::Call::~Call() {
    // Cleared also when the call throws, so callRunning() turns false again.
    m_instance.m_callStarted.store(0);
}

} // namespace mendora::platform::office
