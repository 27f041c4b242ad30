/*
 * Sends each desktop open through one replaceable handler held in a function-local static; with
 * none set, QDesktopServices opens the URL.
 */
#include "shell/DesktopOpen.h"

#include <QDesktopServices>

#include <utility>

namespace mendora {

namespace {
DesktopOpenHandler& handlerSlot() {
    static DesktopOpenHandler handler;
    return handler;
}
} // namespace

bool OpenWithDesktop(const QUrl& url) {
    if (const DesktopOpenHandler& handler = handlerSlot())
        return handler(url);
    return QDesktopServices::openUrl(url);
}

DesktopOpenHandler SetDesktopOpenHandler(DesktopOpenHandler handler) {
    // Returns the previous handler so that a caller can put it back.
    return std::exchange(handlerSlot(), std::move(handler));
}

} // namespace mendora
