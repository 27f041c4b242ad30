#pragma once

#include <QByteArray>

#include <cstdint>

namespace mendora::test {

// The fields of binary headers that fixtures write: little-endian (bitmaps, TIFF, GIF) and
// big-endian (PNG, JPEG).
inline QByteArray Le16(int v) {
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}
inline QByteArray Le32(std::uint32_t v) {
    return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16));
}
inline QByteArray Be16(int v) {
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}
inline QByteArray Be32(std::uint32_t v) {
    return Be16(int(v >> 16)) + Be16(int(v & 0xFFFF));
}

} // namespace mendora::test
