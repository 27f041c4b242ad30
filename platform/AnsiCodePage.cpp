/*
 * Converts between Windows-1252 bytes and QString one unit per character. Bytes below 0x80 and
 * from 0xA0 up map to the code point of the same value. Bytes 0x80 to 0x9F go through kHigh.
 */
#include "platform/AnsiCodePage.h"

#include <array>

namespace mendora::platform {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five bytes the code page leaves undefined, which
// Windows maps to the C1 control of the same value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString FromAnsi(const char* data, qsizetype len) {
    QString out;
    out.resize(len);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        char16_t c = b;
        // A 0 entry leaves c as the byte value itself.
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            c = kHigh[b - 0x80];
        dst[i] = QChar(c);
    }
    return out;
}

std::optional<QByteArray> ToAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(static_cast<char>(c));
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < kHigh.size(); ++i) {
            // A 0 entry matches the code point equal to its byte, so those bytes round-trip
            // through FromAnsi unchanged.
            if ((kHigh[i] != 0 && kHigh[i] == c) || (kHigh[i] == 0 && c == 0x80 + i)) {
                out.append(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        // One character without a byte empties the whole result; no replacement is written.
        if (!found)
            return std::nullopt;
    }
    return out;
}

} // namespace mendora::platform
