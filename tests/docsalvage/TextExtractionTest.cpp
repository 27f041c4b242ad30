/*
 * Tests text extraction at three levels: ExtractBlockText on single sub-blocks in modes 0 and 1,
 * ExtractChunkText writing whole chunks through a platform::TextModeFile, and
 * CDocRepairEngine::ExtractText turning an input file into a temporary .txt file. Cases build
 * their bytes with Block, which pads each sub-block to kSubBlockSize, and compare the result with
 * an expected piece or file content. The ExtractText fixture points TMPDIR at its own scratch
 * folder for each test and puts the old value back afterwards.
 */
#include "docsalvage/TextExtraction.h"
#include "docsalvage/CDocRepairEngine.h"
#include "platform/RecordingControls.h"
#include "platform/TextModeFile.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mendora {
namespace {

using Bytes = QByteArray;

// A 512-byte sub-block: zeros with the given bytes written at their offsets.
Bytes Block(std::initializer_list<std::pair<int, Bytes>> parts, char fill = 0) {
    // The block starts as kSubBlockSize copies of fill, and each replace overwrites as many bytes
    // as it inserts, so the size stays kSubBlockSize when every part fits; Block({{0, "ab"}}) is
    // 'a', 'b', then 510 zeros.
    Bytes b(kSubBlockSize, fill);
    for (const auto& [offset, bytes] : parts)
        b.replace(offset, bytes.size(), bytes);
    return b;
}

// Copies the UTF-16 code units as raw bytes, two per character in host byte order, so on a
// little-endian host "Hi" becomes 'H', 0, 'i', 0.
Bytes Utf16(const QString& text) {
    return Bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A zero byte followed by the high byte 0xB1 at offset 100 makes a sub-block non-text.
const std::pair<int, Bytes> kNonText{100, Bytes("\xB1", 1)};

struct BlockCase {
    const char* name;
    Bytes block;
    int mode;
    QString expected;
};

class ExtractBlockTextCases : public ::testing::TestWithParam<BlockCase> {};

// Mode 0 returns text only from sub-blocks judged to be text, read as 8-bit or UTF-16. Mode 1 also
// takes runs out of non-text sub-blocks, each with a leading blank: 'abc def' between zeros gives
// ' abc def', while 'ab', 'abcdef' or a run right after 0xB1 gives nothing.
TEST_P(ExtractBlockTextCases, GivesThePiece) {
    const BlockCase& c = GetParam();
    // ExtractBlockText gets only a pointer, so a block of the wrong length would silently test
    // something other than one sub-block.
    ASSERT_EQ(c.block.size(), kSubBlockSize);
    EXPECT_EQ(ExtractBlockText(reinterpret_cast<const unsigned char*>(c.block.constData()), c.mode),
              c.expected);
}

// At offset 0 these eleven bytes end at offset 10, well before the high-byte positions 55, 56,
// 200, 400 and 401 that the cases probe.
const Bytes kHello("Hello world");

// A lone 0xB1 after zeros makes the block non-text at offsets 56 and 400 but not at 55 or 401, and
// of 0xB0, 0xE0 and 0xE1 at offset 200 only 0xE0 does. Uniform blocks of 0x00, 0xFF or 'A' give
// nothing in either mode. Inside text, zeros are dropped, a single 0x07 becomes a tab even as the
// last byte, 0x07 0x07 becomes a line feed followed by 0x07, and form feeds and high bytes become
// blanks.
INSTANTIATE_TEST_SUITE_P(
    SubBlocks, ExtractBlockTextCases,
    ::testing::Values(
        BlockCase{"AllZeroMode0", Block({}), 0, ""}, BlockCase{"AllZeroMode1", Block({}), 1, ""},
        BlockCase{"AllFFMode0", Block({}, '\xFF'), 0, ""},
        BlockCase{"AllFFMode1", Block({}, '\xFF'), 1, ""},
        BlockCase{"AllAMode0", Block({}, 'A'), 0, ""},
        BlockCase{"AllAMode1", Block({}, 'A'), 1, ""},
        BlockCase{"HighByteAt56IsNonText", Block({{0, kHello}, {56, "\xB1"}}), 0, ""},
        BlockCase{"HighByteAt400IsNonText", Block({{0, kHello}, {400, "\xB1"}}), 0, ""},
        BlockCase{"ByteE0IsNonText", Block({{0, kHello}, {200, "\xE0"}}), 0, ""},
        BlockCase{"HighByteAt55IsText", Block({{0, kHello}, {55, "\xB1"}}), 0, "Hello world"},
        BlockCase{"HighByteAt401IsText", Block({{0, kHello}, {401, "\xB1"}}), 0, "Hello world"},
        BlockCase{"ByteB0IsText", Block({{0, kHello}, {200, "\xB0"}}), 0, "Hello world"},
        BlockCase{"ByteE1IsText", Block({{0, kHello}, {200, "\xE1"}}), 0, "Hello world"},
        BlockCase{"EightBitText", Block({{0, kHello}}), 0, "Hello world"},
        BlockCase{"Utf16Text", Block({{0, Utf16("Hello world")}}), 0, "Hello world"},
        BlockCase{"ZeroInsideTextIsDropped", Block({{0, Bytes("Hello\0world", 11)}}), 0,
                  "Helloworld"},
        BlockCase{"SevenSevenIsLineFeedThenSeven", Block({{0, "a\x07\x07z"}}), 0,
                  QString::fromUtf16(u"a\n\u0007z")},
        BlockCase{"SingleSevenIsTab", Block({{0, "a\x07z"}}), 0, "a\tz"},
        BlockCase{"SevenAtTheEndIsTab", Block({}, 'b').replace(511, 1, "\x07"), 0,
                  QString(511, QLatin1Char('b')) + QLatin1Char('\t')},
        BlockCase{"FormFeedIsSpace", Block({{0, "a\x0cz"}}), 0, "a z"},
        BlockCase{"HighBytesAreSpacesInEightBit", Block({{0, "a\xF0z"}}), 0, "a z"},
        BlockCase{"TextBlockSameInMode1", Block({{0, kHello}}), 1, "Hello world"},
        BlockCase{"Mode1RunBetweenZeros", Block({kNonText, {200, "abc def"}}), 1, " abc def"},
        BlockCase{"Mode1RunAfterHighByte",
                  Block({{200, "\xB1"
                               "abc def"}}),
                  1, ""},
        BlockCase{"Mode1TwoLetters", Block({kNonText, {200, "ab"}}), 1, ""},
        BlockCase{"Mode1RunWithoutBlank", Block({kNonText, {200, "abcdef"}}), 1, ""},
        BlockCase{"Mode1DoubleQuery", Block({kNonText, {200, "x??y z"}}), 1, " ?y z"},
        BlockCase{"Mode1TwoRunsUtf16Wins", Block({kNonText, {200, Bytes("abc def\0ghi jkl", 15)}}),
                  1, " ghi jkl"},
        BlockCase{"Mode1Utf16TakenWhole", Block({kNonText, {200, Utf16("Hello world")}}), 1,
                  " Hello world"},
        BlockCase{"Mode0NonTextRunsNothing", Block({kNonText, {200, "abc def"}}), 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole chunks through the text-mode file: what the pieces become once written.
struct ChunkCase {
    const char* name;
    Bytes chunk;
    // The exact bytes on disk after the text-mode file has written the pieces, so a line feed
    // appears as CR LF.
    Bytes expected;
};

class ExtractChunkTextCases : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ExtractChunkTextCases, WritesThePieces) {
    const ChunkCase& c = GetParam();
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("out.txt"));
    {
        platform::TextModeFile file;
        ASSERT_TRUE(file.create(path));
        ExtractChunkText(reinterpret_cast<const unsigned char*>(c.chunk.constData()),
                         static_cast<std::uint32_t>(c.chunk.size()), 0, file);
        // The file is closed and checked inside its own scope, before ReadFile reads the path
        // back.
        ASSERT_TRUE(file.close());
    }
    EXPECT_EQ(test::ReadFile(path), c.expected);
}

// Within a piece, ']' and backspace vanish, and the marker '~varno^@204~' is removed, even when it
// only forms once a ']' is removed. U+0100 ends its piece, so 'cd' is lost. A trailing partial
// sub-block is read like a whole one, unless all of its bytes are equal, which includes a single
// byte. In mode 0, a partial non-text sub-block gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ExtractChunkTextCases,
    ::testing::Values(
        ChunkCase{"ClosingBracketVanishes", Block({{0, "[x]"}}), "[x"},
        ChunkCase{"BackspaceVanishes", Block({{0, Utf16(QStringLiteral("a\bz"))}}), "az"},
        ChunkCase{"MarkerVanishes", Block({{0, "x~varno^@204~y~varno^@204~"}}), "xy"},
        ChunkCase{"MarkerFormedByBracketRemovalVanishes", Block({{0, "x~varno^]@204~y"}}), "xy"},
        ChunkCase{"LineFeedBecomesCrLf", Block({{0, "a\nb"}}), "a\r\nb"},
        ChunkCase{"WideCharacterCutsThePiece",
                  Block({{0, Utf16(QString::fromUtf16(u"ab\u0100cd"))}}) + Block({{0, "next"}}),
                  "abnext"},
        ChunkCase{"PiecesFollowWithoutSeparator", Block({{0, "one"}}) + Block({{0, "two"}}),
                  "onetwo"},
        ChunkCase{"PartialSubBlockAtTheEndIsRead", Block({{0, "first"}}) + Bytes("last"),
                  "firstlast"},
        ChunkCase{"PartialSubBlockOfEqualBytesIsFill", Block({{0, "first"}}) + Bytes(100, 'q'),
                  "first"},
        ChunkCase{"PartialSubBlockOfOneByteIsFill", Block({{0, "first"}}) + Bytes("q"), "first"},
        ChunkCase{"PartialNonTextSubBlockGivesNothingInMode0",
                  Block({{0, "first"}}) + Block({kNonText, {200, "abc def"}}).left(300), "first"}),
    [](const auto& info) { return std::string(info.param.name); });

// ExtractText over a whole input held by the engine.
class ExtractTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldTmp = qgetenv("TMPDIR");
        // A temporary folder of this test's own: other tests' engines remove theirs.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    // Runs ExtractText in the mode on the bytes and returns the text file's content.
    Bytes Extract(const Bytes& input, int mode) {
        const QString inputPath = m_dir.file(QStringLiteral("input.bin"));
        EXPECT_TRUE(test::WriteFile(inputPath, input));
        CDocRepairEngine engine;
        // The engine's members are set directly: the source is opened for reading, m_fileSize is
        // the whole input length, and the recorders capture progress and status.
        EXPECT_TRUE(engine.m_source.open(inputPath, platform::ExclusiveFile::Mode::Read));
        engine.m_fileSize = static_cast<std::uint32_t>(input.size());
        engine.m_progress = &m_progress;
        engine.m_status = &m_status;
        const QString textPath = engine.ExtractText(mode);
        EXPECT_TRUE(textPath.endsWith(QStringLiteral(".txt")));
        return test::ReadFile(textPath);
    }

    test::TempDir m_dir;
    QByteArray m_oldTmp;
    platform::RecordingProgressBar m_progress;
    platform::RecordingStatusText m_status;
};

// 1000 bytes make one whole 512-byte sub-block and a 488-byte partial one. The partial one is not
// all equal bytes because 'second' replaces its first six, so it comes out whole. Progress stays
// empty because no whole 65536-byte block exists.
TEST_F(ExtractTextTest, ThousandBytesAreAWholeSubBlockAndAPartialOne) {
    Bytes input = Block({{0, "first"}});
    input += Bytes(488, 'q').replace(0, 6, "second");
    ASSERT_EQ(input.size(), 1000);
    EXPECT_EQ(Extract(input, 0), "first" + input.mid(kSubBlockSize));
    EXPECT_TRUE(m_progress.positions().empty());
    EXPECT_EQ(m_status.history(), QStringList({QStringLiteral("Extracting Text..."),
                                               QStringLiteral("Extracting Text Done...")}));
}

TEST_F(ExtractTextTest, SeventyThousandBytesAreOneBlockAndARestOfEightAndAHalfSubBlocks) {
    Bytes input(65536, '\0');
    Bytes expected;
    for (int k = 0; k < 8; ++k) {
        const Bytes word = "rest" + Bytes::number(k);
        input += Block({{0, word}});
        expected += word;
    }
    // 70000 - (65536 + 8 * 512) = 368 bytes of tail, starting with 'tail' so the bytes are not all
    // equal.
    const Bytes tail = Bytes(70000 - input.size(), 'z').replace(0, 4, "tail");
    input += tail;
    ASSERT_EQ(input.size(), 70000);
    EXPECT_EQ(Extract(input, 0), expected + tail);
    EXPECT_EQ(m_progress.positions(), std::vector<int>({0}));
}

// A file cut inside a block: its text lies only in the last, partial sub-block, after whole
// sub-blocks of text, of fill and of picture-like bytes; in both modes every text comes out.
TEST_F(ExtractTextTest, TheLastPartialSubBlockOfACutFileYieldsItsText) {
    const Bytes intact("Minutes of the meeting on salvaging damaged files");
    const Bytes cutWords("the last words before the cut");
    // Three whole sub-blocks: text, all zeros, and a non-text one filled with 0xC3 that carries
    // only the bytes 1 and 2 at offset 300, which add nothing in either mode.
    Bytes input = Block({{0, intact}}) + Block({}) + Block({kNonText, {300, "\x01\x02"}}, '\xC3');
    input += Block({{0, cutWords}}).left(300);
    ASSERT_EQ(input.size() % kSubBlockSize, 300);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Extract(input, mode), intact + cutWords);
    }
}

TEST_F(ExtractTextTest, ProgressRunsOverWholeBlocksAndModesDiffer) {
    Bytes input(3 * 65536, '\0');
    const Bytes nonText = Block({kNonText, {200, "abc def"}});
    input.replace(65536, kSubBlockSize, nonText);
    input.replace(2 * 65536, kSubBlockSize, Block({{0, "plain"}}));
    EXPECT_EQ(Extract(input, 0), "plain");
    // One progress position per whole 65536-byte block, giving its start as a whole percent of the
    // file: 0, 100/3 = 33 and 200/3 = 66.
    EXPECT_EQ(m_progress.positions(), std::vector<int>({0, 33, 66}));
    EXPECT_EQ(Extract(input, 1), " abc defplain");
}

// With no source opened and no file size set, ExtractText still creates an empty text file,
// returns its path and reports no progress.
TEST_F(ExtractTextTest, InputNotOpenGivesAnEmptyTextFile) {
    CDocRepairEngine engine;
    engine.m_progress = &m_progress;
    const QString textPath = engine.ExtractText(0);
    ASSERT_FALSE(textPath.isEmpty());
    EXPECT_TRUE(QFile::exists(textPath));
    EXPECT_TRUE(test::ReadFile(textPath).isEmpty());
    EXPECT_TRUE(m_progress.positions().empty());
}

TEST_F(ExtractTextTest, NoTextFileWithoutAPrivateTemporaryFolder) {
    // A temporary folder that is a plain file cannot hold the text.
    const QString blocker = m_dir.file(QStringLiteral("blocker"));
    ASSERT_TRUE(test::WriteFile(blocker, "x"));
    // TMPDIR now names a plain file, so ExtractText returns an empty path and sets no status text
    // at all, not even the start message.
    qputenv("TMPDIR", QFile::encodeName(blocker));
    CDocRepairEngine engine;
    engine.m_status = &m_status;
    EXPECT_TRUE(engine.ExtractText(0).isEmpty());
    EXPECT_TRUE(m_status.history().isEmpty());
}

} // namespace
} // namespace mendora
