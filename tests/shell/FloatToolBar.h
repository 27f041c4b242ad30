#pragma once

class QToolBar;

namespace mendora::test {

// Floats the bar as a user does: drags it by its handle away from its window and lets go there.
void FloatToolBar(QToolBar* bar);

} // namespace mendora::test
