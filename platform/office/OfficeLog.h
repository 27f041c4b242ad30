#pragma once

#include <QLoggingCategory>

// The office component's log: silent by default; a step that fails says why here.
Q_DECLARE_LOGGING_CATEGORY(lcOffice)
