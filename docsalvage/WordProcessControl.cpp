#include "docsalvage/WordProcessControl.h"

namespace mendora {

void TerminateWord() {}

} // namespace mendora
