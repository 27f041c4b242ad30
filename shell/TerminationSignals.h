#pragma once

#include <functional>

namespace mendora {

// Makes SIGTERM, SIGINT and SIGHUP (a logout, a kill, a closed terminal) end the application's
// event loops instead of the process, so that the program leaves the normal way and the office
// processes it started end with it. Call once, on the UI thread, after the application object
// exists.
void QuitOnTerminationSignals();

// What runs on the UI thread when such a signal has arrived, before the event loops end (the
// main window's close, so that the session's settings are kept). Returns the handler it
// replaced; an empty one leaves only the ending of the loops.
using TerminationHandler = std::function<void()>;
TerminationHandler SetTerminationHandler(TerminationHandler handler);

} // namespace mendora
