#pragma once

namespace mendora {

// Makes SIGTERM, SIGINT and SIGHUP (a logout, a kill, a closed terminal) end the application's
// event loops instead of the process, so that the program leaves the normal way and the office
// processes it started end with it. Call once, on the UI thread, after the application object
// exists.
void QuitOnTerminationSignals();

} // namespace mendora
