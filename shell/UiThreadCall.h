#pragma once

#include <QObject>

#include <functional>

namespace mendora {

// Runs the call on the thread that owns context and returns once it has run there: directly on
// that thread, else as a blocking queued call, which needs that thread's event loop to turn.
void RunOnThreadOf(QObject* context, const std::function<void()>& call);

} // namespace mendora
