/*
 * Checks JudgeLoadedText, which compares the text a load produced with the bytes of the file it
 * came from and returns a LoadedText verdict: the file's own text, text read with the wrong
 * stride, words the file does not hold, or cannot tell. Each parameterized case builds a compound
 * file in memory, writes it to a temporary folder and checks the verdict for the given 8-bit
 * encoding. Separate tests cover an unreadable path, which verdicts count as read from the wrong
 * bytes, and when ShowsWrongStride sees a filler between letters.
 */
#include "platform/LoadJudge.h"

#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace mendora::platform {
namespace {

using test::TempDir;

const QByteArray kSignature = QByteArray::fromHex("D0CF11E0A1B11AE1");
constexpr qsizetype kHeader = 512;
constexpr qsizetype kMiB = 1 << 20;

// A compound file's first bytes: its signature and a header of zeros, then the body.
QByteArray Compound(const QByteArray& body) {
    // The 8-byte signature plus 512 - 8 = 504 zeros fill the header, so every body starts at
    // offset 512.
    return kSignature + QByteArray(kHeader - kSignature.size(), '\0') + body;
}

QByteArray Wide(const QString& text) {
    // Copies the raw UTF-16 code units in host byte order, two bytes each; size() counts code
    // units, so a character beyond the first plane takes four bytes.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// A text stored as Word keeps it: zeros around it, as in a sector of the text stream.
QByteArray Stored(const QByteArray& text) {
    // 64 zeros on each side keep the text apart from the header and from the file's end.
    return QByteArray(64, '\0') + text + QByteArray(64, '\0');
}

const QByteArray kFox = "The quick brown fox jumps over the lazy dog";

// One parameterized case: the loaded text, the bytes written to disk, and the verdict
// JudgeLoadedText must return for that pair.
struct JudgeCase {
    std::string name;
    QString text;    // as the load gave it
    QByteArray file; // what the loaded file holds
    LoadedText expect;
    // Only the older-code-page case overrides this default, passing UnknownCodePage.
    EightBitText eightBit = EightBitText::Windows1252;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<JudgeCase> Cases() {
    // Compound of an empty body is 512 bytes and the filler adds 1,048,576 - 512 - 2 = 1,048,062
    // zeros, so "jumps" starts at offset 1,048,574: "ju" lies before the 1 MiB mark and "mps"
    // after it, followed by 8 zeros.
    QByteArray acrossTheChunk = Compound(QByteArray());
    acrossTheChunk +=
        QByteArray(kMiB - acrossTheChunk.size() - 2, '\0') + "jumps" + QByteArray(8, '\0');
    // The byte-pairs case reinterprets kFox's 43 bytes as 21 UTF-16 units, dropping the last byte;
    // the table case expects FilesOwn although its page line is not in the file; the
    // dotted-leaders file has carriage returns where the loaded text has line feeds; the file
    // without the signature cannot tell.
    return {
        {"WordsOfItsEightBitText", QString::fromLatin1(kFox), Compound(Stored(kFox)),
         LoadedText::FilesOwn},
        {"WordsOfItsUtf16Text", Utf8("Résumé of the naïve café owner"),
         Compound(Stored(Wide(Utf8("Résumé of the naïve café owner")))), LoadedText::FilesOwn},
        {"Utf16TextAtAnOddOffset", Utf8("Résumé of the naïve café owner"),
         Compound("x" + Stored(Wide(Utf8("Résumé of the naïve café owner")))),
         LoadedText::FilesOwn},
        {"TablesAndFieldsWithAPageNumberTheFileLacks",
         Utf8("Invoice\t2024\nTotal\t1234\t\nPage 1 of 1\n"),
         Compound(Stored("\x07Invoice\x07"
                         "2024\x07Total\x07"
                         "1234\x07")),
         LoadedText::FilesOwn},
        {"AWordAcrossTheEndOfAReadChunk", Utf8("jumps jumps"), acrossTheChunk,
         LoadedText::FilesOwn},
        {"LettersWithAFillerBetweenThem", Utf8("T1h1e1 1q1u1i1c1k1 1b1r1o1w1n1 1f1o1x1\n"),
         Compound(Stored(Wide(QString::fromLatin1(kFox)))), LoadedText::WrongStride},
        {"PairsOfLettersReadAsOneCharacter",
         QString(reinterpret_cast<const QChar*>(kFox.constData()), kFox.size() / 2),
         Compound(Stored(kFox)), LoadedText::WrongStride},
        {"TheFilesStructuresReadAsText", Utf8("ì¥Á1€\t11ð¿11111111\n"),
         Compound(Stored(QByteArray("\xEC\xA5\xC1\0\x80\t\0\0\xF0\xBF", 10) + QByteArray(8, '\0') +
                         kFox)),
         LoadedText::WordsNotInFile},
        {"TheFilesStructuresReadAsUtf16",
         Utf8("ꗬā⁍Љ1ደ¿11　11ࠀ1냀1\n慃汯湡〸222222222Љ렯22222呠222222222222222￿¤Y2 "
              "2￿¤Z22\n"
              "3Ʈ3µ33333ǣ3ƴ333333333333333333333333333333333ǂ333333333333\n"),
         Compound(Stored(Wide(QString::fromLatin1(kFox)))), LoadedText::WordsNotInFile},
        {"WordsOfAnOlderWordsCodePage",
         Utf8("Příliš žluťoučký kůň úpěl ďábelské ódy v Praze a Brně"),
         Compound(Stored("P\xF8\xEDli\x9A \x9Elu\x9Do\xE8k\xFD k\xF9\xF2 \xFAp\xECl "
                         "\xEF\xE1"
                         "belsk\xE9 \xF3"
                         "dy v Praze a Brn\xEC")),
         LoadedText::FilesOwn, EightBitText::UnknownCodePage},
        {"WordsTheFileDoesNotHold", Utf8("Lorem ipsum dolor sit amet, consectetur adipiscing"),
         Compound(Stored(kFox)), LoadedText::WordsNotInFile},
        {"CyrillicText", Utf8("Съешь же ещё этих мягких французских булок"),
         Compound(Stored(Wide(Utf8("Съешь же ещё этих мягких французских булок")))),
         LoadedText::CannotTell},
        {"CjkText", Utf8("我能吞下玻璃而不伤身体"),
         Compound(Stored(Wide(Utf8("我能吞下玻璃而不伤身体")))), LoadedText::CannotTell},
        {"OneWord", Utf8("Confidential\n"), Compound(Stored(kFox)), LoadedText::CannotTell},
        {"LettersSpacedWithBlanks", Utf8("S U M M A R Y   O F   R E S U L T S"),
         Compound(Stored("S U M M A R Y   O F   R E S U L T S")), LoadedText::CannotTell},
        {"DottedLeaders", Utf8("Introduction . . . . . . . 5\nMethods . . . . . . . . 12\n"),
         Compound(Stored("Introduction . . . . . . . 5\rMethods . . . . . . . . 12\r")),
         LoadedText::FilesOwn},
        {"AWordTooLongToBeOne", QString(70, QLatin1Char('a')) + Utf8(" and"),
         Compound(Stored(kFox)), LoadedText::CannotTell},
        {"NoCompoundFile", Utf8("crème brûlée for the café"),
         "{\\rtf1 cr\\'e8me br\\'fbl\\'e9e for the caf\\'e9}", LoadedText::CannotTell},
    };
}

class LoadJudgeTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(LoadJudgeTest, JudgesTheLoadedTextAgainstTheFilesBytes) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.file("loaded.doc");
    ASSERT_TRUE(test::WriteFile(path, GetParam().file));
    // The loaded text is never taken from the file; only the verdict for the pair is checked.
    EXPECT_EQ(JudgeLoadedText(GetParam().text, path, GetParam().eightBit), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadJudgeTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JudgeCase>& info) {
                             // gtest builds test names from this, so each case name must be a
                             // unique identifier of letters and digits.
                             return info.param.name;
                         });

// The folder stays empty, so gone.doc cannot be opened and the judge must answer CannotTell rather
// than judge the text.
TEST(LoadJudge, AFileThatCannotBeReadCannotTell) {
    TempDir dir;
    EXPECT_EQ(JudgeLoadedText(Utf8("Lorem ipsum dolor sit amet"), dir.file("gone.doc"),
                              EightBitText::Windows1252),
              LoadedText::CannotTell);
}

TEST(LoadJudge, OnlyTheWrongStridesAreReadFromTheWrongBytes) {
    // Only WrongStride and WordsNotInFile count as text read from the wrong bytes.
    EXPECT_FALSE(ReadFromWrongBytes(LoadedText::FilesOwn));
    EXPECT_FALSE(ReadFromWrongBytes(LoadedText::CannotTell));
    EXPECT_TRUE(ReadFromWrongBytes(LoadedText::WrongStride));
    EXPECT_TRUE(ReadFromWrongBytes(LoadedText::WordsNotInFile));
}

// A letter-filler alternation marks a stride only when it covers most of the text; one such line
// in prose, digit, dash or equals patterns, and a text too short to judge do not.
TEST(LoadJudge, StrideShowsOnlyWhereMostOfTheTextHasIt) {
    const struct {
        const char* text;
        bool strided;
    } cases[] = {
        {"T1h1e1 1q1u1i1c1k1 1b1r1o1w1n1\n1j1u1m1p1s1 1o1v1e1r\n", true},
        {"T1h1e1 1q1u1i1c1k1\nThe rest of the document is plain text, as it should be.\n", false},
        {"1.2.3.4.5.6.7.8.9.1.2.3.4.5.6.7\n", false},
        {"- - - - - - - - - - - - - - - -\n", false},
        {"=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n", false},
        {"T1h1e\n", false}, // too little to tell
        {"Ordinary words in an ordinary line.\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShowsWrongStride(Utf8(c.text)), c.strided);
    }
}

} // namespace
} // namespace mendora::platform
