#pragma once

#include <QUrl>

#include <functional>

namespace mendora {

// Opens a folder, file, web or mail address with the desktop's default handler. Tests replace the
// handler to see what would have been opened. UI thread only.
bool OpenWithDesktop(const QUrl& url);

using DesktopOpenHandler = std::function<bool(const QUrl&)>;
// Returns the handler it replaced; an empty handler brings the desktop back.
DesktopOpenHandler SetDesktopOpenHandler(DesktopOpenHandler handler);

} // namespace mendora
