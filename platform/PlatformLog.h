#pragma once

#include <QLoggingCategory>

// The platform layer's log: silent by default; a failing step says why.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
