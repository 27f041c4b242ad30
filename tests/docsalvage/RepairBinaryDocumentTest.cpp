#include "docsalvage/RepairBinaryDocument.h"
#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/FileUtils.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"
#include "platform/TempFolder.h"
#include "platform/WordWindowWatcher.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace mendora {
namespace {

using test::CfbBuilder;
using test::FakeWordServer;

QStringList TextFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
}

// Puts the route's steps and the watcher's calls into one order, and looks at the engine's
// temporary folder at the points where the temporary text files must be gone.
struct Timeline : platform::StatusText, platform::WordWindowWatcher {
    void setText(const QString& text) override {
        m_text = text;
        const QString line = text.trimmed().split(QStringLiteral("\r\n")).last();
        events << line;
        if (line == QLatin1String("Extracting Text...") || line == QLatin1String("Done"))
            textFilesAtExtraction << TextFilesIn(GetEngineTempFolder()).size();
    }
    QString text() const override { return m_text; }
    void start() override { events << QStringLiteral("watcher start"); }
    void stop() override {
        events << QStringLiteral("watcher stop");
        engineFolderGoneAtStop = !QFileInfo::exists(platform::UserTempFolder() + "rivtemp");
        terminatesAtStop = fake ? fake->terminateCalls() : -1;
    }

    QString m_text;
    QStringList events;
    QList<qsizetype> textFilesAtExtraction;
    bool engineFolderGoneAtStop = false;
    int terminatesAtStop = 0;
    const FakeWordServer* fake = nullptr;
};

QByteArray PngBytes() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small compound file: a text sector, a sector holding a picture, and nothing that the
// rebuild could use, so the Word step on the copy is what saves the document.
QByteArray SmallCompoundFile() {
    CfbBuilder cfb;
    cfb.setHeaderDifat(0, 1);
    cfb.setEntries(1, {CfbBuilder::kFatSector, CfbBuilder::kFatSector, CfbBuilder::kEndOfChain});
    cfb.setSector(2, QByteArray("Salvaged words of a lost letter, kept safe. ").repeated(11));
    cfb.setSector(3, PngBytes());
    return cfb.build();
}

class CompoundRoute : public ::testing::Test {
protected:
    void SetUp() override {
        input = dir.file(QStringLiteral("a.doc"));
        ASSERT_TRUE(test::WriteFile(input, SmallCompoundFile()));
        outFolder = dir.path() + QStringLiteral("/out/a.doc/");
        QDir().mkpath(outFolder);
    }
    void Run(QString folder = {}) {
        if (folder.isEmpty())
            folder = outFolder;
        RepairBinaryDocument(input, &progress, &timeline, folder, packageInputs, &timeline,
                             &converter);
    }

    test::PrivateTempEnv temp;
    test::TempDir dir;
    QString input;
    QString outFolder;
    QStringList packageInputs{QStringLiteral("/elsewhere/b.docx")};
    platform::RecordingProgressBar progress;
    Timeline timeline;
    platform::CAxImage converter;
};

TEST_F(CompoundRoute, WritesPicturesTheWordSaveAndBothTextDocumentsByWordGeneration) {
    struct Case {
        const char* version;
        const char* extension;
    };
    for (const Case& c : {Case{"16.0", ".docx"}, Case{"11.0", ".doc"}}) {
        SCOPED_TRACE(c.version);
        RemoveFolderTree(outFolder);
        QDir().mkpath(outFolder);
        FakeWordServer fake;
        fake.setVersion(QString::fromLatin1(c.version));
        Run();
        const QString ext = QString::fromLatin1(c.extension);
        EXPECT_TRUE(QFileInfo::exists(outFolder + "pictures/Image0.Png"));
        EXPECT_TRUE(QFileInfo::exists(outFolder + "a.doc"));
        EXPECT_TRUE(QFileInfo::exists(outFolder + "a.doc_TEXT" + ext));
        EXPECT_TRUE(QFileInfo::exists(outFolder + "a.doc_TEXT(2)" + ext));
        EXPECT_EQ(timeline.text(), QStringLiteral("Done"));
    }
    EXPECT_EQ(packageInputs, QStringList{QStringLiteral("/elsewhere/b.docx")});
}

TEST_F(CompoundRoute, LongTargetsTakeTheFixedNames) {
    // A folder whose text document names reach 256 characters; "a.doc" itself stays shorter.
    const QString base = outFolder;
    const qsizetype room = 256 - (base.size() + QStringLiteral("a.doc_TEXT.docx").size());
    ASSERT_GT(room, 1);
    const QString folder = base + QString(room - 1, QLatin1Char('x')) + QLatin1Char('/');
    ASSERT_EQ((folder + "a.doc_TEXT.docx").size(), 256);
    QDir().mkpath(folder);
    FakeWordServer fake;
    Run(folder);
    EXPECT_TRUE(QFileInfo::exists(folder + "SlvFile.Doc"));
    EXPECT_TRUE(QFileInfo::exists(folder + "SlvFile(2).Doc"));
    EXPECT_FALSE(QFileInfo::exists(folder + "a.doc_TEXT.docx"));
}

TEST_F(CompoundRoute, WithoutWordLeavesTextCopiesAndRemovesTheTemporaryTexts) {
    // No scripted server and no office module: every Word step fails.
    Run();
    EXPECT_TRUE(QFileInfo::exists(outFolder + "a.doc_TEXT.doc.txt"));
    EXPECT_TRUE(QFileInfo::exists(outFolder + "a.doc_TEXT(2).doc.txt"));
    EXPECT_TRUE(QFileInfo::exists(outFolder + "pictures/Image0.Png"));
    // Each extraction finds only its own new text file, and none is left at the end.
    EXPECT_EQ(timeline.textFilesAtExtraction, (QList<qsizetype>{1, 1, 0}));
    EXPECT_EQ(timeline.text(), QStringLiteral("Done"));
}

TEST_F(CompoundRoute, WatcherRunsFromBeforeTheCarvingUntilAfterTheEngineIsGone) {
    FakeWordServer fake;
    timeline.fake = &fake;
    Run();
    const QStringList& e = timeline.events;
    ASSERT_FALSE(e.isEmpty());
    EXPECT_EQ(e.first(), QStringLiteral("watcher start"));
    EXPECT_EQ(e.indexOf(QStringLiteral("Extracting images...")), 1);
    EXPECT_EQ(e.last(), QStringLiteral("watcher stop"));
    EXPECT_EQ(e.at(e.size() - 2), QStringLiteral("Done"));
    // The engine's destructor had ended the office instances and removed its folder.
    EXPECT_TRUE(timeline.engineFolderGoneAtStop);
    EXPECT_GE(timeline.terminatesAtStop, 1);
}

} // namespace
} // namespace mendora
