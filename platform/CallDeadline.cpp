#include "platform/CallDeadline.h"

#include <QtGlobal>

namespace mendora::platform {

namespace {
// A salvage call on a large damaged document takes seconds; one that runs for minutes hangs.
constexpr std::chrono::seconds kDefaultCallDeadline{120};
} // namespace

std::chrono::milliseconds CallDeadline() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MENDORA_OFFICE_CALL_DEADLINE_MS", &ok);
    if (ok && ms > 0)
        return std::chrono::milliseconds(ms);
    return kDefaultCallDeadline;
}

} // namespace mendora::platform
