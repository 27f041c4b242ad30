#pragma once

#include <optional>

namespace mendora {

struct LockKeyStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// The keyboard's lock states where the platform lets a program read them (an X11 display);
// none elsewhere, for instance on the offscreen platform.
std::optional<LockKeyStates> ReadLockKeyStates();

} // namespace mendora
