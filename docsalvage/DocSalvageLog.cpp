/*
 * Defines the salvage log category; only critical messages show by default.
 */
#include "docsalvage/DocSalvageLog.h"

namespace mendora {

Q_LOGGING_CATEGORY(lcDocSalvage, "mendora.docsalvage", QtCriticalMsg)

} // namespace mendora
