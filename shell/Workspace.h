#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace mendora {

// The per-user settings of the program: the profile "Mendora for Word" under the key
// "Mendora For Word22ywwwwyyysg", and in it the workspace section that keeps the application
// look and, below it, the saved bar layout and window placement.
inline QString RegistryKeyName() {
    return QStringLiteral("Mendora For Word22ywwwwyyysg");
}
inline QString ProfileName() {
    return QStringLiteral("Mendora for Word");
}
inline QString WorkspaceSection() {
    return QStringLiteral("Settings1ywwyq8");
}
inline QString ApplicationLookKey() {
    return QStringLiteral("ApplicationLook");
}
inline QString BarStateKey() {
    return QStringLiteral("MainFrame/BarState");
}
inline QString WindowPlacementKey() {
    return QStringLiteral("MainFrame/WindowPlacement");
}

// The settings opened inside the workspace section.
std::unique_ptr<QSettings> OpenWorkspaceSettings();

} // namespace mendora
