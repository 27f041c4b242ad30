#include "docsalvage/WordProcessControl.h"

#include "docsalvage/WordWrappers.h"

namespace mendora {

void TerminateWord() {
    // No process control means no instance was ever started here: nothing to end.
    const auto control = platform::AutomationRegistry::processControl(kWordProgId);
    if (!control)
        return;
    TerminateWindowProcesses(*control);
}

void TerminateWindowProcesses(platform::OfficeProcessControl& control) {
    // Runs in destructors and before every Word attempt; a failure to end a process must not
    // stop the caller.
    try {
        control.terminateStartedInstances();
    } catch (...) {
    }
}

} // namespace mendora
