/*
 * Checks how much of a Word 97 document mode 0 text extraction recovers. A seeded random text of
 * 30 paragraphs with 60 words each is written to a file, LibreOffice converts it to .doc, and
 * CDocRepairEngine::ExtractText(0) runs on the result. The test then compares word counts,
 * requiring at least 95% of the source's word occurrences in the extracted text.
 */
#include "docsalvage/CDocRepairEngine.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace mendora {
namespace {

// Words are maximal runs of ASCII letters. A word of the document counts as recovered as often
// as it occurs in the extracted text, up to the number of times the document holds it.
QHash<QString, int> CountWords(const QString& text) {
    QHash<QString, int> counts;
    // Static, so the pattern is compiled once for both calls.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        ++counts[it.next().captured()];
    return counts;
}

QByteArray FewPagesOfText() {
    const char* const words[] = {"alpha",  "river",   "stone",  "garden",  "winter",  "letter",
                                 "market", "silver",  "window", "harbour", "morning", "yellow",
                                 "orange", "bridge",  "candle", "forest",  "meadow",  "pocket",
                                 "number", "thunder", "a",      "of",      "the",     "and"};
    // A fixed seed gives the same 1800 words on every run.
    std::mt19937 rng(5);
    QByteArray text;
    for (int paragraph = 0; paragraph < 30; ++paragraph) {
        for (int i = 0; i < 60; ++i) {
            text += words[rng() % std::size(words)];
            // The 60th word of each paragraph ends it with a full stop and a blank line.
            text += i == 59 ? ".\n\n" : " ";
        }
    }
    return text;
}

TEST(TextExtractionLibreOffice, Mode0RecoversTheWordsOfAWord97Document) {
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    test::TempDir dir;
    const QByteArray source = FewPagesOfText();
    ASSERT_TRUE(test::WriteFile(dir.file(QStringLiteral("pages.txt")), source));

    QByteArray output;
    ASSERT_TRUE(test::ConvertWithOffice(dir.file(QStringLiteral("profile")), QStringLiteral("doc"),
                                        {dir.file(QStringLiteral("pages.txt"))}, dir.path(), 300000,
                                        &output))
        << "soffice did not finish";
    const QString document = dir.file(QStringLiteral("pages.doc"));
    ASSERT_TRUE(QFile::exists(document)) << output.toStdString();

    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Points TMPDIR at the test folder so that the engine's temporary files land there; the old
    // value is put back afterwards.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    QByteArray extracted;
    {
        CDocRepairEngine engine;
        // The source and its size are set directly on the engine's members, and the size is
        // narrowed to 32 bits.
        ASSERT_TRUE(engine.m_source.open(document, platform::ExclusiveFile::Mode::Read));
        engine.m_fileSize = static_cast<std::uint32_t>(engine.m_source.size());
        const QString textPath = engine.ExtractText(0);
        ASSERT_FALSE(textPath.isEmpty());
        extracted = test::ReadFile(textPath);
    }
    qputenv("TMPDIR", oldTmp);

    const QHash<QString, int> expected = CountWords(QString::fromLatin1(source));
    const QHash<QString, int> found = CountWords(QString::fromLatin1(extracted));
    int total = 0;
    int recovered = 0;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        total += it.value();
        // min stops extra copies from counting: if "the" occurs 70 times in the source and 80
        // times in the output, it adds 70.
        recovered += std::min(it.value(), found.value(it.key()));
    }
    // Makes sure the source is long enough for the ratio to mean something.
    ASSERT_GT(total, 1000);
    ::testing::Test::RecordProperty("recovered_words", recovered);
    ::testing::Test::RecordProperty("document_words", total);
    // In integer form, recovered must be at least 95% of total; with 1800 words that is 1710.
    EXPECT_GE(recovered * 100, total * 95) << recovered << " of " << total << " words";
}

} // namespace
} // namespace mendora
