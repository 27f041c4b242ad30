#include "platform/TextFileDecoding.h"

#include "platform/AnsiCodePage.h"

namespace mendora::platform {

namespace {

// Random bytes form a valid multi-byte sequence for about every 13 invalid bytes. A UTF-8
// reading needs at least one valid sequence for every four invalid bytes: three times what
// damage alone forms, so noise never decides for UTF-8, while a text in a script beyond ASCII,
// or English with its curly quotes, keeps its UTF-8 reading with one byte in ten damaged.
constexpr qsizetype kInvalidBytesPerValidSequence = 4;

// A Windows-1252 text forms a valid pair now and then by chance: a capital with an accent or a
// sharp s before a symbol or guillemet ("Fuß»" holds the pair of U+07FB). One valid sequence is
// set aside before the count, so that a short text with such a pair keeps its code page.
constexpr qsizetype kChancePairs = 1;

constexpr QChar kReplacement(0xFFFD);

// One step through UTF-8: a well-formed sequence (a single ASCII byte included) or the
// ill-formed part that one replacement character stands for. That part is the longest start of
// a sequence that could still have been completed, or a single byte (Unicode's "maximal
// subpart"), so a byte that could begin the next sequence is never taken into a damaged one.
struct Step {
    int length = 1;
    bool valid = false;
};

Step StepAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    if (lead < 0x80)
        return {1, true};
    int continuations = 0;
    // The range the first continuation byte must lie in: narrower after E0 (no overlong forms),
    // ED (no surrogates), F0 (no overlong forms) and F4 (nothing beyond U+10FFFF).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    int length = 1;
    while (length <= continuations && end - p > length) {
        const unsigned char b = p[length];
        if (b < low || b > high)
            break;
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    return {length, length == continuations + 1};
}

char32_t CodePointOf(const unsigned char* p, int length) {
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
               (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

// What the valid pairs of a Windows-1252 text mostly spell: "Â" before one of the code page's
// quotes, dashes or other punctuation gives a C1 control, which no real text holds; a sharp s or
// a thorn before any symbol or quote ("Gruß“") gives a letter of Thaana or N'Ko. Such a pair is
// no evidence for UTF-8.
bool IsChancePair(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x780 && c <= 0x7FF);
}

// An invalid byte proves damage or another code page; a valid multi-byte sequence is good
// evidence for UTF-8, since an 8-bit text seldom forms one.
bool ReadsAsUtf8(const unsigned char* p, const unsigned char* end) {
    qsizetype valid = 0;
    qsizetype invalid = 0;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Step step = StepAt(p, end);
        if (!step.valid)
            invalid += step.length;
        else if (step.length > 2 || !IsChancePair(CodePointOf(p, step.length)))
            ++valid;
        p += step.length;
    }
    return invalid == 0 || kInvalidBytesPerValidSequence * (valid - kChancePairs) >= invalid;
}

// Each damaged part becomes U+FFFD rather than nothing: the reader sees where text was lost, and
// the characters on either side of a lost byte are not joined into a word that was never written.
QString FromDamagedUtf8(const unsigned char* p, const unsigned char* end) {
    QString text;
    // Every step gives at most as many UTF-16 units as it has bytes.
    text.resize(end - p);
    QChar* const first = text.data();
    QChar* out = first;
    while (p < end) {
        const Step step = StepAt(p, end);
        if (!step.valid) {
            *out++ = kReplacement;
        } else if (const char32_t c = CodePointOf(p, step.length); c < 0x10000) {
            *out++ = QChar(static_cast<char16_t>(c));
        } else {
            *out++ = QChar(QChar::highSurrogate(c));
            *out++ = QChar(QChar::lowSurrogate(c));
        }
        p += step.length;
    }
    text.truncate(out - first);
    return text;
}

} // namespace

QString DecodeTextFile(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = begin + bytes.size();
    // The byte-order mark is the writer's own word that the text is UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return FromDamagedUtf8(begin + 3, end);
    if (ReadsAsUtf8(begin, end))
        return FromDamagedUtf8(begin, end);
    return FromAnsi(bytes);
}

} // namespace mendora::platform
