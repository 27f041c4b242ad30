/*
 * Defines the batch log category, enabled only from critical messages up.
 */
#include "shell/batch/BatchLog.h"

namespace mendora {

Q_LOGGING_CATEGORY(lcBatch, "mendora.batch", QtCriticalMsg)

} // namespace mendora
