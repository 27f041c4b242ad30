#pragma once

#include "platform/Automation.h"

namespace mendora {

// Ends every office instance that this program started and closes their documents, so that
// the next creation starts on an office with nothing open; a process of the program's that does
// not answer is ended. Office processes the program did not start are left alone.
void TerminateWord();

// The loop behind TerminateWord: asks the server's process control to end each instance it
// started, once each. Reports nothing.
void TerminateWindowProcesses(platform::OfficeProcessControl& control);

} // namespace mendora
