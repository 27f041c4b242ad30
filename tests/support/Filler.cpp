/*
 * Byte i is 0x80 + (i*13) mod 0x70, so every byte lies between 0x80 and 0xEF (0x80, 0x8D, 0x9A,
 * ...).
 */
#include "tests/support/Filler.h"

namespace mendora::test {

QByteArray Filler(int length) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(0x80 + (i * 13) % 0x70);
    return bytes;
}

} // namespace mendora::test
