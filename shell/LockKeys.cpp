#include "shell/LockKeys.h"

#include <QGuiApplication>

#ifdef MENDORA_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace mendora {

std::optional<LockKeyStates> ReadLockKeyStates() {
#ifdef MENDORA_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    unsigned indicators = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) != Success)
        return std::nullopt;
    // The core keyboard's first three indicators are Caps Lock, Num Lock and Scroll Lock.
    return LockKeyStates{(indicators & 1U) != 0, (indicators & 2U) != 0, (indicators & 4U) != 0};
#else
    return std::nullopt;
#endif
}

} // namespace mendora
