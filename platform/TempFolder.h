#pragma once

#include <QString>

namespace mendora::platform {

// The per-user private temporary folder that stands in for the user's temporary directory:
// $TMPDIR (else /tmp) + "/mendora-" + uid + "/", created with mode 0700. Returns "" when the
// folder cannot be made private (it is a symlink, belongs to someone else, or cannot be created),
// so that callers never work in a folder another user controls. The result ends with "/".
QString UserTempFolder();

} // namespace mendora::platform
