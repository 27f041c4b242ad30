#include "shell/TerminationSignals.h"

#include "shell/ShellLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace mendora {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler may do next to nothing: it writes one byte, and the UI thread, woken by the
// other end, ends every event loop. exit, not quit: quit would ask the main window to close,
// and its question would hold up a logout.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

TerminationHandler& handlerSlot() {
    static TerminationHandler handler;
    return handler;
}

} // namespace

TerminationHandler SetTerminationHandler(TerminationHandler handler) {
    return std::exchange(handlerSlot(), std::move(handler));
}

void QuitOnTerminationSignals() {
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        qCWarning(lcShell) << "no pipe for termination signals; they end the process at once";
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    auto* notifier =
        new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_signalPipe[1], bytes, sizeof bytes) > 0) {
        }
        // A copy: the handler may replace itself.
        if (const TerminationHandler handler = handlerSlot())
            handler();
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kTerminationSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace mendora
