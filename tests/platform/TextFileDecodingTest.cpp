#include "platform/TextFileDecoding.h"
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mendora::platform {
namespace {

struct TextFileCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

class TextFileBytes : public ::testing::TestWithParam<TextFileCase> {};

TEST_P(TextFileBytes, ReadAsTheBytesBearOut) {
    EXPECT_EQ(DecodeTextFile(GetParam().bytes).toStdString(), GetParam().text.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileBytes,
    ::testing::Values(
        TextFileCase{"Empty", QByteArray(), QString()},
        TextFileCase{"Ascii", "one\r\ntwo", QStringLiteral("one\r\ntwo")},
        TextFileCase{"Utf8",
                     "Gr\xc3\xbc\xc3\x9f"
                     "e \xd9\x84\xd8\xac\xd9\x86\xd8\xa9 \xe4\xbd\xa0\xe5\xa5\xbd",
                     QStringLiteral("Gr\u00fc\u00dfe \u0644\u062c\u0646\u0629 \u4f60\u597d")},
        TextFileCase{"Utf8ByteOrderMarkDropped", "\xef\xbb\xbf\xc3\xa9t\xc3\xa9",
                     QStringLiteral("\u00e9t\u00e9")},
        TextFileCase{"Windows1252",
                     "Gr\xfc\xdf"
                     "e \x80",
                     QStringLiteral("Gr\u00fc\u00dfe \u20ac")},
        // A damaged byte costs its own place only.
        TextFileCase{"DamagedUtf8KeepsEveryValidSequence",
                     "Gr\xc3\xbc\xc3\x9f"
                     "e \xff\xd9\x84\xd8\xac\xd9\x86\xd8\xa9 \xe4\xbd\xa0\xe5\xa5\xbd",
                     QStringLiteral("Gr\u00fc\u00dfe \ufffd\u0644\u062c\u0646\u0629 \u4f60\u597d")},
        // A cut sequence is one replacement, a stray continuation byte one each, and a lead
        // byte after a cut begins the next character.
        TextFileCase{
            "EachDamagedPartIsOneReplacement",
            "\xe4\xbd"
            "a\xa0\xa0\xe4\xbd\xe5\xa5\xbd\xf0\x9f\x98 "
            "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c",
            QStringLiteral("\ufffda\ufffd\ufffd\ufffd\u597d\ufffd \u4f60\u597d\u4e16\u754c")},
        TextFileCase{"CharactersBeyondTheFirstPlane",
                     "\xf0\x9f\x98\x80 \xff \xf0\x9f\x98\x80 \xf0\x90\x8d\x88",
                     QStringLiteral("\U0001F600 \ufffd \U0001F600 \U00010348")},
        // The mark decides even where the rest would be too little evidence (see the next).
        TextFileCase{"ByteOrderMarkDecides",
                     "\xef\xbb\xbf"
                     "caf\xc3\xa9 \xff",
                     QStringLiteral("caf\u00e9 \ufffd")},
        // A lone valid pair beside an invalid byte may be chance.
        TextFileCase{"OneValidPairIsNoEvidence", "\xc3\xa9 \xe9",
                     QStringLiteral("\u00c3\u00a9 \u00e9")},
        // "ß»" is a valid pair twice, but the other accented letters and the dash outweigh it.
        TextFileCase{"Windows1252WithChancePairs",
                     ToAnsi(QStringLiteral("«Fuß» und «Maß» – größer")).value(),
                     QStringLiteral("«Fuß» und «Maß» – größer")},
        // Every pair here is a sharp s before a quote, which spells N'Ko in UTF-8.
        TextFileCase{"Windows1252WithGermanQuotes",
                     ToAnsi(QStringLiteral("„Gruß“ und „Fuß“ und „Spaß“")).value(),
                     QStringLiteral("„Gruß“ und „Fuß“ und „Spaß“")},
        TextFileCase{"CutSequenceAtTheEnd", "ab\xc3", QStringLiteral("ab\u00c3")},
        TextFileCase{"OverlongForm", "\xc0\xaf", QStringLiteral("\u00c0\u00af")},
        TextFileCase{"EncodedSurrogate", "\xed\xa0\x80", QStringLiteral("\u00ed\u00a0\u20ac")}),
    [](const auto& info) { return std::string(info.param.name); });

// Random bytes form valid sequences by chance; binary junk in an 8-bit text must not turn its
// accented letters into replacement characters.
TEST(TextFileBytes, RandomBytesKeepTheCodePage) {
    QByteArray noise(65536, Qt::Uninitialized);
    std::uint32_t state = 12345;
    for (char& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    EXPECT_EQ(DecodeTextFile(noise), FromAnsi(noise));
}

} // namespace
} // namespace mendora::platform
