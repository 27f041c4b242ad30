#include "platform/WatchedCall.h"

#include "platform/Automation.h"
#include "platform/CallDeadline.h"
#include "platform/PlatformLog.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace mendora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often an overdue call that has not yet failed is reported again: the servers compare the
// start of the call as they saw it, a little after the watch did.
constexpr std::chrono::milliseconds kRetryPeriod{20};

class Watch {
public:
    std::uint64_t add() {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        const std::uint64_t id = ++m_lastId;
        m_calls.emplace(id, Clock::now());
        m_wake.notify_one();
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        m_calls.erase(id);
    }

private:
    [[noreturn]] void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_calls.empty()) {
                m_wake.wait(lock);
                continue;
            }
            Clock::time_point earliest = Clock::time_point::max();
            for (const auto& [id, started] : m_calls)
                earliest = std::min(earliest, started);
            const auto due = earliest + CallDeadline();
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            lock.unlock();
            qCWarning(lcPlatform) << "an automation call ran past" << CallDeadline().count()
                                  << "ms: its server is told to end it";
            AutomationRegistry::endOverdueCalls();
            lock.lock();
            m_wake.wait_for(lock, kRetryPeriod);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Clock::time_point> m_calls;
    std::uint64_t m_lastId = 0;
    std::thread m_thread;
};

// Never destroyed: its thread waits in it until the process ends.
Watch& watch() {
    static auto* instance = new Watch;
    return *instance;
}

} // namespace

WatchedCall::WatchedCall() : m_id(watch().add()) {}

WatchedCall::~WatchedCall() {
    watch().remove(m_id);
}

} // namespace mendora::platform
