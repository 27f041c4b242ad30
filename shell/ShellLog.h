#pragma once

#include <QLoggingCategory>

// The window's log: silent by default; a failing step says why.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
