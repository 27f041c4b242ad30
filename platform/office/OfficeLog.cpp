/*
 * Defines the "mendora.office" category, which shows only critical messages by default.
 */
#include "platform/office/OfficeLog.h"

Q_LOGGING_CATEGORY(lcOffice, "mendora.office", QtCriticalMsg)
