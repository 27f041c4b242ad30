#include "shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace mendora {
namespace {

TEST(TerminationSignals, EndTheEventLoopInsteadOfTheProcess) {
    QuitOnTerminationSignals();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QTimer raiser;
        raiser.setSingleShot(true);
        QObject::connect(&raiser, &QTimer::timeout, [signal] { ::raise(signal); });
        raiser.start(0);
        // Should the signal not arrive, the loop ends with another code instead of hanging.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "signal " << signal;
    }
}

} // namespace
} // namespace mendora
