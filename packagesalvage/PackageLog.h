#pragma once

#include <QLoggingCategory>

namespace mendora {

// Why a step of the package salvage failed, fell back or cut something short; silent unless
// "mendora.package" is turned on.
Q_DECLARE_LOGGING_CATEGORY(lcPackage)

} // namespace mendora
