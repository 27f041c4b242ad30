#pragma once

#include <QLoggingCategory>

// Why a step of the package salvage failed or cut something short; silent by default.
Q_DECLARE_LOGGING_CATEGORY(lcPackageSalvage)
