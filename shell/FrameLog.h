#pragma once

#include <QLoggingCategory>

// The window side of the shell: start-up, the main frame, looks and the About box.
Q_DECLARE_LOGGING_CATEGORY(lcFrame)
