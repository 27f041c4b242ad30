#pragma once

#include <cstdint>

namespace mendora::platform {

// Bounds every call into an automation server, wherever it runs: a call that is still running
// once CallDeadline() has passed makes the servers end their overdue calls (the office ends the
// process that the call waits on), and again every kRetryPeriod until the call has returned. So
// no caller, on the worker or on the UI thread, waits on a hung server for longer than the
// deadline. One watching thread serves the whole program; it starts with the first call.
class WatchedCall {
public:
    WatchedCall();
    ~WatchedCall();
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    std::uint64_t m_id;
};

} // namespace mendora::platform
