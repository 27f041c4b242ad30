#pragma once

#include <QLoggingCategory>

namespace mendora::platform::office {

// Why a call into the office failed; silent unless "mendora.office" is turned on.
Q_DECLARE_LOGGING_CATEGORY(lcOffice)

} // namespace mendora::platform::office
