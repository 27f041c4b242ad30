#pragma once

#include <QString>

namespace mendora {

// The output root of a batch inside the destination folder (which ends with "/"): "Rec/" when
// nothing is there by that name, else the first free "Rec(0)/", "Rec(1)/" and so on. Creates
// nothing. A dangling link counts as taken, so the batch never writes through it.
QString MakeUniqueRootFolder(const QString& destinationFolder);

} // namespace mendora
