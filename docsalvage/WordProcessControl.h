#pragma once

namespace mendora {

// Ends every office instance that this program started and that still runs, so that the next
// creation starts a fresh one. Office processes the program did not start are left alone.
void TerminateWord();

} // namespace mendora
