#include "tests/support/ProcessEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace mendora::test {

bool ProcessEventsUntil(const std::function<bool()>& condition, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace mendora::test
