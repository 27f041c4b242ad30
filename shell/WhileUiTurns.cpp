#include "shell/WhileUiTurns.h"

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <thread>

namespace mendora {

std::optional<bool> RunWhileUiTurns(const std::function<bool()>& work,
                                    const std::function<void()>& abandon) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = work();
        done = true;
        // Queued: the loop may not be turning yet; it is still there, since it is waited for.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool finished = done;
    if (!finished)
        abandon();
    worker.join();
    if (!finished)
        return std::nullopt;
    return result;
}

} // namespace mendora
