// What the office's open of a Word 97-2003 document is judged by, through the compound-file route
// end to end (the salvage driver against the office component): a load of the wrong sectors is
// never saved under the input's name, and a document whose only text lies outside its body (a
// letterhead's header and footer, a comment) is.

#include "tests/integration/SalvageDriverRun.h"
#include "tests/support/Damage.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WordLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace mendora::test;

namespace {

// Paragraphs of numbered words ("judged0001", ...), each word once.
constexpr int kWords = 2400;
constexpr int kWordsPerParagraph = 60;

QByteArray ManyWords() {
    QStringList words;
    for (int n = 1; n <= kWords; ++n)
        words << QStringLiteral("judged%1").arg(n, 4, 10, QLatin1Char('0'));
    QStringList paragraphs;
    for (qsizetype i = 0; i < words.size(); i += kWordsPerParagraph)
        paragraphs << words.mid(i, kWordsPerParagraph).join(QLatin1Char(' '));
    return FlatTextDocument(paragraphs, {});
}

// The words (three letters or more, lower-cased) of text, each as often as it comes.
QStringList WordsOf(const QString& text) {
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[^\\W_]{3,}"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (const auto& m : word.globalMatch(text))
        words << m.captured().toLower();
    return words;
}

class CompoundLoadJudgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = SalvageDriverUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        SeedProfile(m_dir.file("profile"));
    }

    // Writes the flat text as a Word 97-2003 document with the office; its path or "".
    QString writeDocument(const QString& name, const QByteArray& flat) {
        const QString source = m_dir.file(name + ".fodt");
        if (!WriteFile(source, flat))
            return QString();
        const QString outDir = m_dir.file("written");
        if (!ConvertWithOffice(m_dir.file("profile"), QStringLiteral("doc:MS Word 97"), {source},
                               outDir))
            return QString();
        const QString document = outDir + QLatin1Char('/') + name + QStringLiteral(".doc");
        return QFileInfo::exists(document) ? document : QString();
    }

    // Every word of the document, its headers, footers and comments included, as the office
    // writes it out as HTML.
    QStringList documentWords(const QString& document) {
        const QString outDir = m_dir.file(QStringLiteral("html-%1").arg(++m_conversions));
        if (!ConvertWithOffice(m_dir.file("profile"), QStringLiteral("html"), {document}, outDir))
            return {};
        QString html = QString::fromUtf8(
            ReadFile(outDir + QLatin1Char('/') + QFileInfo(document).completeBaseName() + ".html"));
        html.remove(QRegularExpression(QStringLiteral("<(style|title)[^>]*>.*?</\\1>"),
                                       QRegularExpression::DotMatchesEverythingOption));
        // A comment comes out as an HTML comment.
        html.replace(QStringLiteral("<!--"), QStringLiteral(" "))
            .replace(QStringLiteral("-->"), " ");
        html.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
        return WordsOf(html);
    }

    // Runs the salvage driver on the inputs; the output folder of each, by input.
    std::map<QString, QString> salvage(const QStringList& inputs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString tmp = m_dir.file("tmp");
        QDir().mkpath(tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.remove(QStringLiteral("MENDORA_OFFICE_MODULE"));
        QString error;
        const QStringList lines = RunSalvageDriver(m_dir.file("out"), inputs, env, &error);
        EXPECT_EQ(lines.size(), inputs.size()) << error.toStdString();
        std::map<QString, QString> folders;
        for (const QString& line : lines) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3)
                folders[fields[0]] = fields[2];
        }
        return folders;
    }

    // The documents that the office saved into an output folder (no text document, no picture).
    static QStringList officeDocuments(const QString& folder) {
        QStringList documents;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("/pictures/")) &&
                !QFileInfo(path).fileName().contains(QStringLiteral("_TEXT")))
                documents << path;
        }
        return documents;
    }

    // The share of the intact document's words that words hold, and the share of words that the
    // intact document holds.
    static std::pair<double, double> recallAndPrecision(const QStringList& intact,
                                                        const QStringList& words) {
        const QSet<QString> original(intact.begin(), intact.end());
        const QSet<QString> got(words.begin(), words.end());
        int held = 0;
        for (const QString& w : intact)
            held += got.contains(w) ? 1 : 0;
        int own = 0;
        for (const QString& w : words)
            own += original.contains(w) ? 1 : 0;
        return {intact.isEmpty() ? 0.0 : double(held) / intact.size(),
                words.isEmpty() ? 1.0 : double(own) / words.size()};
    }

    TempDir m_dir;
    int m_conversions = 0;
};

// One FAT sector of 0xFF under an intact header: the office's plain open fails and its repair
// reads the text from the wrong sectors. That load is no repair: nothing of it is saved under
// the input's name, the rebuilds run after it, and whatever is saved holds the document's own
// words. The intact document still opens and is saved whole.
TEST_F(CompoundLoadJudgeTest, AFatSectorOfFfUnderAnIntactHeaderSavesNoJunk) {
    const QString written = writeDocument(QStringLiteral("words"), ManyWords());
    ASSERT_FALSE(written.isEmpty());
    const QByteArray intactBytes =
        LaidOutAsWord(written, {QStringLiteral("WordDocument"), QStringLiteral("1Table")});
    ASSERT_FALSE(intactBytes.isEmpty());
    const QByteArray damagedBytes = FatSectorFilled(intactBytes);
    ASSERT_NE(damagedBytes, intactBytes);
    const QString intact = m_dir.file("intact.doc");
    const QString damaged = m_dir.file("damaged.doc");
    ASSERT_TRUE(WriteFile(intact, intactBytes));
    ASSERT_TRUE(WriteFile(damaged, damagedBytes));
    const QStringList intactWords = documentWords(intact);
    ASSERT_EQ(intactWords.size(), kWords);

    const std::map<QString, QString> folders = salvage({intact, damaged});
    ASSERT_EQ(folders.size(), 2u);

    const QString intactSaved = QDir(folders.at(intact)).filePath(QStringLiteral("intact.doc"));
    ASSERT_TRUE(QFileInfo::exists(intactSaved));
    EXPECT_EQ(documentWords(intactSaved), intactWords);

    const QString folder = folders.at(damaged);
    for (const QString& document : officeDocuments(folder)) {
        const auto [recall, precision] = recallAndPrecision(intactWords, documentWords(document));
        std::printf("saved %s: recall %.2f, precision %.2f\n",
                    qPrintable(QFileInfo(document).fileName()), recall, precision);
        EXPECT_GE(precision, 0.9) << document.toStdString() << " holds words of the wrong bytes";
    }
    // The raw text of the intact text stream still gives the words.
    double textRecall = 0;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*_TEXT*")}, QDir::Files))
        textRecall = std::max(
            textRecall,
            recallAndPrecision(intactWords, documentWords(QDir(folder).filePath(name))).first);
    EXPECT_GE(textRecall, 0.8);
}

// A letterhead holds its text in its header and footer, a reviewed draft in a comment: the
// office opens them rightly, and the document is saved under the input's name with every word.
TEST_F(CompoundLoadJudgeTest, TextOutsideTheBodyIsContent) {
    const struct {
        const char* name;
        QByteArray flat;
    } cases[] = {
        {"letterhead",
         FlatText("<text:p/>", QByteArray(),
                  "<style:header><text:p>Harbourside Timber Merchants Limited</text:p>"
                  "</style:header><style:footer><text:p>Registered office Quayside Warehouse "
                  "Northport</text:p></style:footer>")},
        {"comment", FlatText("<text:p><office:annotation><dc:creator>Board</dc:creator>"
                             "<text:p>Reviewed by the harbour board</text:p></office:annotation>"
                             "</text:p>")},
    };
    QStringList inputs;
    std::map<QString, QStringList> expected;
    for (const auto& c : cases) {
        const QString document = writeDocument(QString::fromLatin1(c.name), c.flat);
        ASSERT_FALSE(document.isEmpty()) << c.name;
        const QStringList words = documentWords(document);
        ASSERT_GE(words.size(), 4) << c.name;
        inputs << document;
        expected[document] = words;
    }
    const std::map<QString, QString> folders = salvage(inputs);
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        ASSERT_TRUE(folders.count(input));
        const QString saved = QDir(folders.at(input)).filePath(QFileInfo(input).fileName());
        ASSERT_TRUE(QFileInfo::exists(saved));
        EXPECT_EQ(documentWords(saved), expected.at(input));
    }
}

} // namespace
