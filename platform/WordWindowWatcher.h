#pragma once

namespace mendora::platform {

// The periodic watcher that keeps office calls from hanging while a salvage route runs. Started
// and stopped from the worker thread; each call returns once the start or stop has happened.
class WordWindowWatcher {
public:
    virtual ~WordWindowWatcher() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace mendora::platform
