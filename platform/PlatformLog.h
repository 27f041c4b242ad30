#pragma once

#include <QLoggingCategory>

// Why a platform stand-in refused or failed something; silent by default.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
