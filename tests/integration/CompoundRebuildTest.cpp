#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/WordProbes.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mendora {
namespace {

using test::ConvertWithOffice;
using test::OfficeProgram;

constexpr int kParagraphs = 40;
constexpr int kWordsPerParagraph = 60;

QString WordAt(int n) {
    return QStringLiteral("word%1").arg(n, 4, 10, QLatin1Char('0'));
}

// A few pages of numbered words. The hundred paragraph styles make the table stream larger than
// the mini-stream cutoff, as the table streams of Word's own documents always are.
QByteArray FlatText() {
    QByteArray styles;
    for (int i = 0; i < 120; ++i)
        styles += QStringLiteral("<style:style style:name=\"Body%1\" style:family=\"paragraph\">"
                                 "<style:text-properties fo:font-size=\"%2pt\"/></style:style>")
                      .arg(i)
                      .arg(10 + i % 5)
                      .toUtf8();
    QByteArray body;
    int n = 0;
    for (int p = 0; p < kParagraphs; ++p) {
        QStringList words;
        for (int w = 0; w < kWordsPerParagraph; ++w)
            words << WordAt(++n);
        body += QStringLiteral("<text:p text:style-name=\"Body%1\">%2</text:p>")
                    .arg(p * 3)
                    .arg(words.join(' '))
                    .toUtf8();
    }
    return test::FlatText(body, styles);
}

class CompoundRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (OfficeProgram().isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ASSERT_TRUE(dir.isValid());
        if (!IsWordInstalled())
            GTEST_SKIP() << "the office component's module is not available";
    }
    // Converts with a command-line office of its own profile; the converted file's path or "".
    QString convert(const QString& input, const QString& filter, const QString& extension) {
        const QString outDir = dir.file("converted");
        if (!ConvertWithOffice(dir.file("profile"), filter, {input}, outDir))
            return QString();
        const QString out = outDir + "/" + QFileInfo(input).completeBaseName() + "." + extension;
        return QFileInfo::exists(out) ? out : QString();
    }

    // The flat text saved by the office as a Word 97-2003 document; "" when it cannot.
    QByteArray wordDocument(const QString& name, const QByteArray& flatText) {
        const QString flat = dir.file(name + ".fodt");
        if (!test::WriteFile(flat, flatText))
            return QByteArray();
        const QString converted = convert(flat, "doc:MS Word 97", "doc");
        return converted.isEmpty() ? QByteArray() : test::ReadFile(converted);
    }

    // How many of the original's words the document's text holds: the document is converted
    // to plain text and split at white space.
    int wordsKept(const QString& document) {
        const QString text = convert(document, "txt:Text (encoded):UTF8", "txt");
        if (text.isEmpty())
            return 0;
        QFile file(text);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QStringList tokens =
            QString::fromUtf8(file.readAll()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        const QSet<QString> found(tokens.begin(), tokens.end());
        int kept = 0;
        for (int n = 1; n <= kParagraphs * kWordsPerParagraph; ++n)
            kept += found.contains(WordAt(n)) ? 1 : 0;
        return kept;
    }

    test::PrivateTempEnv tempEnv;
    test::TempDir dir;
};

TEST_F(CompoundRebuild, DamagedDocumentIsRebuiltFromItsRootEntry) {
    const QString flat = dir.file("original.fodt");
    QFile source(flat);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(FlatText());
    source.close();
    const QString original = convert(flat, "doc:MS Word 97", "doc");
    ASSERT_FALSE(original.isEmpty());
    QFile originalFile(original);
    ASSERT_TRUE(originalFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = originalFile.readAll();
    originalFile.close();
    ASSERT_GT(bytes.size(), 4096);

    const struct {
        const char* label;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"first 512 bytes zeroed", [](QByteArray& b) { b.replace(0, 512, QByteArray(512, '\0')); }},
        {"directory start beyond the file",
         [](QByteArray& b) { qToLittleEndian<std::int32_t>(100000, b.data() + 48); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray damaged = bytes;
        c.damage(damaged);
        const QString folder = dir.file(QString::fromLatin1(c.label).replace(' ', '-'));
        const QString dest = folder + "/out/";
        ASSERT_TRUE(QDir().mkpath(dest));
        const QString input = folder + "/damaged.doc";
        ASSERT_TRUE(test::WriteFile(input, damaged));

        auto engine = std::make_unique<CDocRepairEngine>();
        EXPECT_TRUE(engine->Repair(input, nullptr, nullptr, dest));
        // The template is written only after the office failed on the plain copy.
        EXPECT_TRUE(QFileInfo::exists(engine->m_templatePath));
        EXPECT_EQ(engine->m_saveCount, 1);
        engine.reset();

        const QString saved = dest + "damaged.doc";
        ASSERT_TRUE(QFileInfo::exists(saved));
        EXPECT_EQ(test::ReadFile(input), damaged); // the input is never written
        EXPECT_GE(wordsKept(saved), kParagraphs * kWordsPerParagraph * 8 / 10);
    }
}

// Only the 8-byte signature zeroed: the office refuses the file, and the rebuild reads the
// intact header, FAT and directory. The office writes its FAT into sector 0, and a short
// document keeps its table stream (and more) in the mini stream: the rebuilt document holds the
// original's words only when both are read where the format puts them.
TEST_F(CompoundRebuild, DocumentWithoutItsSignatureIsRebuiltFromItsOwnDirectory) {
    QByteArray paragraph;
    QStringList words;
    for (int n = 1; n <= kWordsPerParagraph; ++n)
        words << WordAt(n);
    paragraph = "<text:p>" + words.join(' ').toUtf8() + "</text:p>";
    const struct {
        const char* label;
        QByteArray flatText;
        int words;
    } cases[] = {
        {"a short document", test::FlatText(paragraph), kWordsPerParagraph},
        {"a few pages", FlatText(), kParagraphs * kWordsPerParagraph},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QString::fromLatin1(c.label).replace(' ', '-');
        const QByteArray bytes = wordDocument(name, c.flatText);
        ASSERT_FALSE(bytes.isEmpty());
        // What the case is about: the FAT lies in sector 0 (the header's first DIFAT entry).
        ASSERT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + 76), 0);
        QByteArray damaged = bytes;
        damaged.replace(0, 8, QByteArray(8, '\0'));
        const QString dest = dir.file(name + "/out/");
        ASSERT_TRUE(QDir().mkpath(dest));
        const QString input = dir.file(name + "/damaged.doc");
        ASSERT_TRUE(test::WriteFile(input, damaged));

        auto engine = std::make_unique<CDocRepairEngine>();
        EXPECT_TRUE(engine->Repair(input, nullptr, nullptr, dest));
        EXPECT_TRUE(QFileInfo::exists(engine->m_templatePath)); // the office refused the copy
        EXPECT_EQ(engine->m_saveCount, 1);
        engine.reset();

        const QString saved = dest + "damaged.doc";
        ASSERT_TRUE(QFileInfo::exists(saved));
        EXPECT_EQ(wordsKept(saved), c.words);
    }
}

} // namespace
} // namespace mendora
