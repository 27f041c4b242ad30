#pragma once

#include "platform/Automation.h"

namespace mendora {

// Ends every office instance that this program started and that still runs, so that the next
// creation starts a fresh one. Office processes the program did not start are left alone.
void TerminateWord();

// The loop behind TerminateWord: asks the server's process control to end each instance it
// started, once each. Reports nothing.
void TerminateWindowProcesses(platform::OfficeProcessControl& control);

} // namespace mendora
