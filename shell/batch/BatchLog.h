#pragma once

#include <QLoggingCategory>

namespace mendora {

// The batch core's log: silent by default; a step that fails says why here.
Q_DECLARE_LOGGING_CATEGORY(lcBatch)

} // namespace mendora
