#pragma once

namespace mendora {

// True when an application object can be created from "Word.Application".
bool IsWordInstalled();

// True when Word is absent, its version cannot be read, or it reports a version before 2007.
bool IsWordBefore2007();

} // namespace mendora
