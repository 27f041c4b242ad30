/*
 * Defines the salvage category; only critical messages show unless enabled.
 */
#include "packagesalvage/PackageSalvageLog.h"

Q_LOGGING_CATEGORY(lcPackageSalvage, "mendora.packagesalvage", QtCriticalMsg)
