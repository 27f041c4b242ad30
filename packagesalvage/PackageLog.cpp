/*
 * Defines the package category; only critical messages show unless enabled.
 */
#include "packagesalvage/PackageLog.h"

namespace mendora {

Q_LOGGING_CATEGORY(lcPackage, "mendora.package", QtCriticalMsg)

} // namespace mendora
