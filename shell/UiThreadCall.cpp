/*
 * Carries one call over to the thread that owns a given object and waits for it.
 */
#include "shell/UiThreadCall.h"

#include <QMetaObject>
#include <QThread>

namespace mendora {

void RunOnThreadOf(QObject* context, const std::function<void()>& call) {
    // A blocking queued call made from that same thread would wait on itself.
    if (QThread::currentThread() == context->thread())
        call();
    else
        QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

} // namespace mendora
