#pragma once

#include <QByteArray>

namespace mendora::test {

// Bytes that begin with neither the ZIP nor the compound-file signature and hold no printable
// text: the body of an input that no route can read anything from.
QByteArray Filler(int length);

} // namespace mendora::test
