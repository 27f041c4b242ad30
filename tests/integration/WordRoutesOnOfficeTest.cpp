// The Word probes and the compound route's Word output, driven through the automation registry
// against the office component that stands in for Word.

#include "docsalvage/CDocRepairEngine.h"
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
// a line end after each paragraph.
QByteArray documentText(const QString& package) {
    QByteArray xml = ReadPackageEntry(package, QStringLiteral("word/document.xml"));
    // What stands before the body (the declaration's line end) is no text.
    xml.remove(0, std::max<qsizetype>(0, xml.indexOf("<w:body")));
    xml.replace("</w:p>", "\n");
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

} // namespace
