#include "tests/support/ProcessEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace mendora::test {

bool ProcessEventsUntil(const std::function<bool()>& condition, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending: no spinning meanwhile.
        QThread::msleep(1);
    }
    return true;
}

} // namespace mendora::test
