#pragma once

#include <QLoggingCategory>

namespace mendora {

// Why a step of the compound-file salvage failed; silent unless "mendora.docsalvage" is turned on.
Q_DECLARE_LOGGING_CATEGORY(lcDocSalvage)

} // namespace mendora
