/*
 * Opens the user's native-format settings under the program's key and profile, already positioned
 * inside the workspace section.
 */
#include "shell/Workspace.h"

namespace mendora {

std::unique_ptr<QSettings> OpenWorkspaceSettings() {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                RegistryKeyName(), ProfileName());
    // Every key the caller reads or writes is then relative to this section.
    settings->beginGroup(WorkspaceSection());
    return settings;
}

} // namespace mendora
