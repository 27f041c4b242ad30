#pragma once

#include <functional>
#include <optional>

namespace mendora {

// Runs work on a thread of its own and waits for it on the UI thread with the event loop
// turning: the windows keep painting and timers keep running, while the user's input (and a
// close of a window) waits until the work is done. Nothing when the program's event loops were
// ended meanwhile (the program is ending): then abandon runs, which must make the work return
// soon, and the work is waited for before this returns.
std::optional<bool> RunWhileUiTurns(const std::function<bool()>& work,
                                    const std::function<void()>& abandon);

} // namespace mendora
