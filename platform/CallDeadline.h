#pragma once

#include <chrono>

namespace mendora::platform {

// How long one call into an automation server may run before the server's process is ended, so
// that the call fails instead of holding up its caller: 120 s, or MENDORA_OFFICE_CALL_DEADLINE_MS
// milliseconds when that is set (read at every use, so that a test can shorten it).
std::chrono::milliseconds CallDeadline();

} // namespace mendora::platform
