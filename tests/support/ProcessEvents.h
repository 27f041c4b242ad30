#pragma once

#include <functional>

namespace mendora::test {

// Keeps the UI thread's event loop turning until the condition holds; false when a generous
// deadline passed first, so that a fault fails the test instead of hanging it.
bool ProcessEventsUntil(const std::function<bool()>& condition, int deadlineMs = 20000);

} // namespace mendora::test
