// The Word probes and the compound route's Word output, driven through the automation registry
// against the office component that stands in for Word.

#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/InsertedPictures.h"
#include "docsalvage/WordProbes.h"
#include "docsalvage/WordProcessControl.h"
#include "tests/integration/OfficeProcesses.h"
#include "tests/support/DamagedTexts.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mendora;
using namespace mendora::test;

namespace {

// The document's text with the markup taken out, so that runs split by formatting read as one;
// a line end after each paragraph, tabs as tabs.
QByteArray documentText(const QString& package) {
    QByteArray xml = ReadPackageEntry(package, QStringLiteral("word/document.xml"));
    // What stands before the body (the declaration's line end) is no text.
    xml.remove(0, std::max<qsizetype>(0, xml.indexOf("<w:body")));
    xml.replace("</w:p>", "\n");
    xml.replace("<w:tab/>", "\t");
    QByteArray text;
    bool inTag = false;
    for (char c : xml) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            text.append(c);
    }
    return text;
}

// Stand-ins, in a text built as characters, for bytes that are no character of their own.
constexpr QChar kDamagedByte(0xE000); // written as a byte UTF-8 never uses
constexpr QChar kFormFeed(0xE001);    // written as a control byte, which the office leaves out

// A salvaged text file: its lines, each held as the characters written, in UTF-8 or in an 8-bit
// code page, each followed by the given line end; and the paragraphs that a text import makes of
// it.
struct SalvagedLines {
    QByteArray bytes;
    QStringList paragraphs;
};

SalvagedLines salvagedLines(const QStringList& lines, bool utf8, const char* lineEnd) {
    SalvagedLines result;
    for (const QString& line : lines) {
        QString paragraph;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line.at(i) == kDamagedByte) {
                result.bytes.append('\xFF');
                paragraph.append(QChar(0xFFFD));
            } else if (line.at(i) == kFormFeed) {
                result.bytes.append('\x0C');
            } else {
                const qsizetype length = line.at(i).isHighSurrogate() ? 2 : 1;
                const QString character = line.mid(i, length);
                result.bytes.append(utf8 ? character.toUtf8() : character.toLatin1());
                paragraph.append(character);
                i += length - 1;
            }
        }
        result.bytes.append(lineEnd);
        result.paragraphs.append(paragraph);
    }
    // The last line end starts one more paragraph, an empty one.
    result.paragraphs.append(QString());
    return result;
}

// Characters cut into lines of about lineLength, never between the halves of a surrogate pair.
QStringList linesOf(const QString& characters, qsizetype lineLength) {
    QStringList lines;
    qsizetype start = 0;
    while (start < characters.size()) {
        qsizetype end = std::min(start + lineLength, characters.size());
        if (end < characters.size() && characters.at(end).isLowSurrogate())
            ++end;
        lines.append(characters.mid(start, end - start));
        start = end;
    }
    return lines;
}

class WordRoutesOnOfficeTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MENDORA_OFFICE_MODULE_PATH
        GTEST_SKIP() << "the office module was not built (no LibreOffice SDK)";
#endif
        if (!QFileInfo(QStringLiteral("/usr/lib/libreoffice/program/soffice")).isExecutable()) {
            GTEST_SKIP() << "LibreOffice is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        m_out = m_dir.path() + QStringLiteral("/out/");
        ASSERT_TRUE(QDir().mkpath(m_out));
    }

    void TearDown() override {
        TerminateWord();
        // The office processes are kept between instances; they end with the server.
        platform::AutomationRegistry::forgetOfficeModule();
        EXPECT_TRUE(LiveOfficeGroups().empty()) << "office processes left behind";
        EXPECT_TRUE(OfficeLockFiles(m_dir.path()).isEmpty());
        EXPECT_TRUE(OfficeLockFiles(m_out).isEmpty());
    }

    // A text document written through the office, to damage afterwards.
    QString packageFixture() {
        const QString text = m_dir.file(QStringLiteral("fixture.txt"));
        EXPECT_TRUE(WriteFile(text, "Minutes of the salvage meeting\r\n"));
        CDocRepairEngine engine;
        engine.m_destFolder = m_dir.path() + QStringLiteral("/nothing-here/");
        const QString target = m_dir.file(QStringLiteral("fixture.docx"));
        EXPECT_TRUE(engine.WriteTextAsDocument(target, text));
        QFile::remove(text);
        return target;
    }

    TempDir m_dir;
    QString m_out;
};

TEST_F(WordRoutesOnOfficeTest, ProbesSeeWord2007OrLater) {
    EXPECT_TRUE(IsWordInstalled());
    EXPECT_FALSE(IsWordBefore2007());
}

TEST_F(WordRoutesOnOfficeTest, OpenAndSaveWithWordRebuildsAPackageWithoutCentralDirectory) {
    QByteArray bytes = ReadFile(packageFixture());
    const qsizetype directory = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(directory, 0);
    bytes.truncate(directory);
    const QString copy = m_dir.file(QStringLiteral("{COPY}.docx"));
    ASSERT_TRUE(WriteFile(copy, bytes));

    CDocRepairEngine engine;
    engine.m_sourcePath = QStringLiteral("/in/minutes.docx");
    engine.m_destFolder = m_out;
    EXPECT_TRUE(engine.OpenAndSaveWithWord(copy));
    EXPECT_EQ(engine.m_saveCount, 1);
    EXPECT_TRUE(documentText(m_out + QStringLiteral("minutes.docx"))
                    .contains("Minutes of the salvage meeting\n"));
}

TEST_F(WordRoutesOnOfficeTest, OpenAndSaveWithWordFailsOnNoiseAndSavesNothing) {
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + i / 13) & 0xFF));
    const QString copy = m_dir.file(QStringLiteral("{COPY}.doc"));
    ASSERT_TRUE(WriteFile(copy, noise));

    CDocRepairEngine engine;
    engine.m_sourcePath = QStringLiteral("/in/noise.doc");
    engine.m_destFolder = m_out;
    EXPECT_FALSE(engine.OpenAndSaveWithWord(copy));
    EXPECT_EQ(engine.m_saveCount, 0);
    EXPECT_TRUE(QDir(m_out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(WordRoutesOnOfficeTest, WriteTextAsDocumentHoldsTextAndCarvedPictures) {
    ASSERT_TRUE(QDir().mkpath(m_out + QStringLiteral("pictures")));
    int index = 0;
    for (const QColor& colour : {QColor(Qt::green), QColor(Qt::yellow)}) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(m_out + QStringLiteral("pictures/Image%1.Png").arg(index++), "PNG"));
    }
    const QString text = m_dir.file(QStringLiteral("{TEXT}.txt"));
    ASSERT_TRUE(WriteFile(text, "Recovered paragraph one\r\nRecovered paragraph two\r\n"));

    CDocRepairEngine engine;
    engine.m_destFolder = m_out;
    const QString target = m_out + QStringLiteral("minutes.doc_TEXT.doc");
    EXPECT_TRUE(engine.WriteTextAsDocument(target, text));
    EXPECT_EQ(engine.m_saveCount, 1);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".txt")));
    const QByteArray body = ReadPackageEntry(target, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(body.contains("Recovered paragraph one"));
    EXPECT_TRUE(body.contains("Recovered paragraph two"));
    EXPECT_TRUE(body.contains("Times New Roman"));
    EXPECT_EQ(body.count("<w:drawing>"), 2);
}

// More carved pictures than a text document carries: the first ones are in it, in order, and the
// text opens with the line that says where the others are.
TEST_F(WordRoutesOnOfficeTest, WriteTextAsDocumentCarriesTheFirstPicturesAndSaysWhereTheOthersAre) {
    ASSERT_TRUE(QDir().mkpath(m_out + QStringLiteral("pictures")));
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (qsizetype n = 0; n < kMaxInsertedPictures + 2; ++n)
        ASSERT_TRUE(image.save(m_out + QStringLiteral("pictures/Image%1.Png").arg(n), "PNG"));
    const QString text = m_dir.file(QStringLiteral("{TEXT}.txt"));
    ASSERT_TRUE(WriteFile(text, "Recovered paragraph one\r\n"));

    CDocRepairEngine engine;
    engine.m_destFolder = m_out;
    const QString target = m_out + QStringLiteral("flood.doc_TEXT.docx");
    EXPECT_TRUE(engine.WriteTextAsDocument(target, text));
    const QByteArray body = ReadPackageEntry(target, QStringLiteral("word/document.xml"));
    EXPECT_EQ(body.count("<w:drawing>"), kMaxInsertedPictures);
    const qsizetype line = body.indexOf(QStringLiteral("2 more pictures carved from this file are "
                                                       "in the folder")
                                            .toUtf8());
    EXPECT_GT(line, body.lastIndexOf("<w:drawing>"));
    EXPECT_GT(body.indexOf("Recovered paragraph one"), line);
}

// Salvaged text with damaged bytes: every intact character reaches the document as written, in
// any script, and a text written in Windows-1252 still reads as such.
TEST_F(WordRoutesOnOfficeTest, WriteTextAsDocumentKeepsEveryIntactCharacterOfADamagedText) {
    CDocRepairEngine engine;
    engine.m_destFolder = m_out;
    for (const DamagedText& text : DamagedTexts()) {
        SCOPED_TRACE(text.name);
        const QString name = QString::fromStdString(text.name);
        const QString path = m_dir.file(name + QStringLiteral(".txt"));
        ASSERT_TRUE(WriteFile(path, text.bytes));
        const QString target = m_out + name + QStringLiteral("_TEXT.doc");
        EXPECT_TRUE(engine.WriteTextAsDocument(target, path));
        ASSERT_FALSE(QFileInfo::exists(target + QStringLiteral(".txt"))) << "the text was refused";
        // One paragraph for each line of the text file.
        QString paragraphs = QString::fromUtf8(documentText(target));
        ASSERT_TRUE(paragraphs.endsWith(QLatin1Char('\n')));
        paragraphs.chop(1);
        paragraphs.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        EXPECT_EQ(CollapseReplacements(paragraphs).toStdString(), text.expected.toStdString());
    }
}

// A line of 50,000 characters, as the raw-text carving writes one from a document of long runs,
// reaches the text document as one paragraph with every character, between the paragraphs of the
// short lines around it, just as the same characters cut into short lines reach it line by line.
TEST_F(WordRoutesOnOfficeTest, WriteTextAsDocumentKeepsEveryCharacterOfAVeryLongLine) {
    constexpr qsizetype kLongLine = 50000, kShortLine = 80, kBlanks = 20000;
    const QString words = QStringLiteral("Salvaged caf\u00E9 report of the Stra\u00DFe office,\t");
    const QString symbols = QStringLiteral("\U0001D11E clef ") + kDamagedByte + kFormFeed +
                            QStringLiteral(" 1998.07-31 / 0,25 -- ");
    const QString latin1 = words.repeated(kLongLine / words.size() + 1).left(kLongLine);
    QString utf8 = words + symbols;
    utf8 = utf8.repeated((kLongLine - kBlanks) / utf8.size() + 1).left(kLongLine - kBlanks);
    if (utf8.back().isHighSurrogate())
        utf8.chop(1);
    utf8.insert(utf8.size() / 2, QString(kBlanks, QLatin1Char(' ')));
    utf8 += QStringLiteral("z").repeated(kLongLine - utf8.size());
    ASSERT_EQ(utf8.size(), kLongLine);

    const QString before = QStringLiteral("Heading before the long line");
    const QString after = QStringLiteral("Line after it");
    const struct {
        const char* name;
        QStringList lines;
        bool utf8;
        const char* lineEnd;
    } cases[] = {
        {"OneLongLineInUtf8", {before, utf8, after}, true, "\r\n"},
        {"ShortLinesInUtf8", QStringList{before} + linesOf(utf8, kShortLine) + QStringList{after},
         true, "\r\n"},
        {"OneLongLineInUtf8WithLineFeeds", {before, utf8, after}, true, "\n"},
        {"OneLongLineInWindows1252WithCarriageReturns", {before, latin1, after}, false, "\r"},
        {"ShortLinesInWindows1252",
         QStringList{before} + linesOf(latin1, kShortLine) + QStringList{after}, false, "\r\n"},
    };
    CDocRepairEngine engine;
    engine.m_destFolder = m_out;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const SalvagedLines text = salvagedLines(row.lines, row.utf8, row.lineEnd);
        const QString path = m_dir.file(QString::fromLatin1(row.name) + QStringLiteral(".txt"));
        ASSERT_TRUE(WriteFile(path, text.bytes));
        const QString target = m_out + QString::fromLatin1(row.name) + QStringLiteral("_TEXT.doc");
        EXPECT_TRUE(engine.WriteTextAsDocument(target, path));
        ASSERT_FALSE(QFileInfo::exists(target + QStringLiteral(".txt"))) << "the text was refused";
        QString document = QString::fromUtf8(documentText(target));
        ASSERT_TRUE(document.endsWith(QLatin1Char('\n')));
        document.chop(1);
        const QStringList paragraphs = document.split(QLatin1Char('\n'));
        ASSERT_EQ(paragraphs.size(), text.paragraphs.size());
        for (qsizetype i = 0; i < paragraphs.size(); ++i)
            ASSERT_EQ(paragraphs.at(i).toStdString(), text.paragraphs.at(i).toStdString())
                << "paragraph " << i;
    }
}

} // namespace
