#pragma once

#include "platform/Automation.h"

#include <memory>

// The one entry point of the office module (libmendora_office.so), looked up with dlsym by the
// automation registry. Returns false when the office suite is not installed; otherwise fills
// factory with the maker of "Word.Application" objects (each one a new office instance) and
// control with the process control over the instances it starts.
extern "C" __attribute__((visibility("default"))) bool
mendora_office_server(mendora::platform::AutomationServerFactory* factory,
                      std::shared_ptr<mendora::platform::OfficeProcessControl>* control);
