#pragma once

#include <QString>

namespace mendora {

// The output folder of one input: root + name + "/" when no entry of that name exists, else the
// first free root + "name(N)/" for N = 0, 1, 2, ... Any kind of entry, a dangling link included,
// makes a name taken.
QString MakeUniqueFileFolder(const QString& root, const QString& name);

} // namespace mendora
