/*
 * Defines the platform log category; its warnings stay hidden unless logging rules enable them.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "mendora.platform", QtCriticalMsg)
