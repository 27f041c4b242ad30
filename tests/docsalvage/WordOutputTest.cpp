/*
 * Tests the two CDocRepairEngine operations that drive Word through FakeWordServer.
 * OpenAndSaveWithWord reopens a damaged copy and saves it into the output folder, and
 * WriteTextAsDocument builds a new document from carved pictures and a salvaged text file. Each
 * test creates a FakeWordServer before calling the engine, then checks the recorded trace of
 * object.call entries, the arguments of chosen calls, the files left in the output folder and
 * m_saveCount. Failure cases make one call raise or return null and check the result and the files
 * that remain.
 */
#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/InsertedPictures.h"
#include "docsalvage/ReadTextFile.h"
#include "platform/RecordingControls.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mendora {
namespace {

using test::Describe;
using test::FakeWordServer;

// n entries of "Missing" to match runs of omitted arguments in Describe output; Missing(0) is
// empty.
QStringList Missing(int n) {
    QStringList texts;
    for (int i = 0; i < n; ++i)
        texts.append(QStringLiteral("Missing"));
    return texts;
}

// One engine whose output folder and temporary folder lie in a scratch folder of the test.
class WordOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Whether TMPDIR was set is kept apart from its value, so TearDown can unset it again
        // instead of leaving it set to an empty value.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        m_oldTmp = qgetenv("TMPDIR");
        // The engine's destructor deletes its temporary folder; keep it away from other tests'.
        ASSERT_TRUE(QDir().mkpath(dir.file("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.file("tmp")));
        // dest ends in '/', so target and the pictures folder are formed by appending to it.
        dest = dir.file("out/");
        ASSERT_TRUE(QDir().mkpath(dest));
        document = dir.file("copy.doc");
        ASSERT_TRUE(test::WriteFile(document, "damaged"));
        text = dir.file("text.txt");
        ASSERT_TRUE(test::WriteFile(text, "Salvaged text\r\n"));
        // The target WriteTextAsDocument saves to: the source's file name, then '_TEXT.doc', in
        // dest.
        target = dest + "a.doc_TEXT.doc";
        engine = std::make_unique<CDocRepairEngine>();
        // The saved copy takes this path's file name, 'a.doc', inside dest; the test never creates
        // the /in folder.
        engine->m_sourcePath = "/in/a.doc";
        engine->m_destFolder = dest;
        engine->m_status = &status;
    }
    void TearDown() override {
        // The engine goes first, while TMPDIR still points at the scratch folder its destructor
        // deletes.
        engine.reset();
        if (m_hadTmp)
            qputenv("TMPDIR", m_oldTmp);
        else
            qunsetenv("TMPDIR");
    }

    QStringList saved() const { return QDir(dest).entryList(QDir::Files, QDir::Name); }
    // The file names of the pictures inserted, in order.
    static QStringList insertedPictures(const FakeWordServer& fake) {
        QStringList inserted;
        for (const auto& call : fake.calls("InlineShapes", 100))
            inserted << QFileInfo(call.args[0].text).fileName();
        return inserted;
    }
    // Each picture holds the 7 bytes "picture"; only the files' presence and names matter here.
    void addPictures(const QStringList& names) {
        ASSERT_TRUE(QDir().mkpath(dest + "pictures"));
        for (const QString& name : names)
            ASSERT_TRUE(test::WriteFile(dest + "pictures/" + name, "picture"));
    }

    test::TempDir dir;
    QString dest;
    QString document;
    QString text;
    QString target;
    platform::RecordingStatusText status;
    std::unique_ptr<CDocRepairEngine> engine;

private:
    bool m_hadTmp = false;
    QByteArray m_oldTmp;
};

TEST_F(WordOutput, OpenAndSaveWithWordOpensWithRepairAndSavesUnderTheInputName) {
    FakeWordServer fake;
    EXPECT_TRUE(engine->OpenAndSaveWithWord(document));
    // Running instances are terminated before any creation, and after the one save the document
    // and then the application get call 1105.
    EXPECT_EQ(fake.trace(),
              (QStringList{"terminate", "create", "Application.23", "Application.6", "Documents.19",
                           "Document.376", "Document.1105", "Application.1105"}));
    const auto opens = fake.calls("Documents", 19);
    ASSERT_EQ(opens.size(), 1u);
    // Sixteen arguments: the path, then slots where index 9, 12 and 14 are Bool -1 and all the
    // others are omitted.
    const QStringList expected =
        QStringList{"String:" + document} + Missing(8) +
        QStringList{"Bool:-1", "Missing", "Missing", "Bool:-1", "Missing", "Bool:-1", "Missing"};
    EXPECT_EQ(Describe(opens[0].args), expected);
    EXPECT_EQ(Describe(fake.calls("Application", 23)[0].args), QStringList{"Bool:0"});
    EXPECT_EQ(Describe(fake.calls("Document", 376)[0].args),
              QStringList{"String:" + dest + "a.doc"} + Missing(15));
    EXPECT_EQ(Describe(fake.calls("Document", 1105)[0].args),
              (QStringList{"Int16:0", "Missing", "Missing"}));
    EXPECT_EQ(saved(), QStringList{"a.doc"});
    EXPECT_EQ(engine->m_saveCount, 1);
}

TEST_F(WordOutput, OpenAndSaveWithWordRetriesWithFormatThreeAfterAFailedOpen) {
    FakeWordServer fake;
    fake.failAt("Documents", 19, 1);
    EXPECT_TRUE(engine->OpenAndSaveWithWord(document));
    const auto opens = fake.calls("Documents", 19);
    ASSERT_EQ(opens.size(), 2u);
    QStringList expected = Describe(opens[0].args);
    // The retry repeats the first Open's arguments except at index 9, where Bool -1 becomes Int32
    // 3, and the save still succeeds.
    expected[9] = "Int32:3";
    EXPECT_EQ(Describe(opens[1].args), expected);
    EXPECT_EQ(saved(), QStringList{"a.doc"});
}

TEST_F(WordOutput, OpenAndSaveWithWordOutcomes) {
    // Raised errors return false, and after a raise from Open, Visible, SaveAs or Close, Quit is
    // never called. A null document or document collection returns true with no save, but Quit
    // still runs.
    const struct {
        const char* name;
        std::function<void(FakeWordServer&)> script;
        bool result;
        QStringList saved;
        int saveCount;
        bool quit;
    } cases[] = {
        {"both Opens raise", [](auto& f) { f.failAt("Documents", 19); }, false, {}, 0, false},
        {"no document", [](auto& f) { f.nullAt("Documents", 19); }, true, {}, 0, true},
        {"no documents", [](auto& f) { f.nullAt("Application", 6); }, true, {}, 0, true},
        {"no Word", [](auto& f) { f.setCreationFails(true); }, false, {}, 0, false},
        {"Visible raises", [](auto& f) { f.failAt("Application", 23); }, false, {}, 0, false},
        {"SaveAs raises", [](auto& f) { f.failAt("Document", 376); }, false, {}, 0, false},
        // The saved file counts even when closing fails, so no later save reuses its name.
        {"Close raises", [](auto& f) { f.failAt("Document", 1105); }, false, {"a.doc"}, 1, false},
        {"Quit raises", [](auto& f) { f.failAt("Application", 1105); }, false, {"a.doc"}, 1, true},
    };
    // Each case starts from an empty output folder and a save count of 0. In every case, terminate
    // is traced first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        engine->m_saveCount = 0;
        FakeWordServer fake;
        c.script(fake);
        EXPECT_EQ(engine->OpenAndSaveWithWord(document), c.result);
        EXPECT_EQ(saved(), c.saved);
        EXPECT_EQ(engine->m_saveCount, c.saveCount);
        EXPECT_EQ(fake.count("Application", 1105), c.quit ? 1 : 0);
        EXPECT_EQ(fake.trace().value(0), "terminate");
    }
}

// A second save does not overwrite a.doc but goes to RepFile1.doc, numbered by m_saveCount. A
// first save whose full path would be 256 characters goes to RepFile0.doc, while one of 255 keeps
// the source's name.
TEST_F(WordOutput, LaterSavesAndOverlongFirstNamesAreNumbered) {
    FakeWordServer fake;
    EXPECT_TRUE(engine->OpenAndSaveWithWord(document));
    EXPECT_TRUE(engine->OpenAndSaveWithWord(document));
    EXPECT_EQ(saved(), (QStringList{"RepFile1.doc", "a.doc"}));
    EXPECT_EQ(engine->m_saveCount, 2);

    const struct {
        int targetLength;
        const char* expected;
    } lengths[] = {{255, nullptr}, {256, "RepFile0.doc"}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.targetLength);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        // Pads the name with 'n' so dest plus it has exactly targetLength characters; with a
        // 40-character dest and 255, that is 211 'n's and then ".doc".
        const QString name = QString(c.targetLength - dest.size() - 4, QLatin1Char('n')) + ".doc";
        ASSERT_EQ((dest + name).size(), c.targetLength);
        engine->m_sourcePath = "/in/" + name;
        engine->m_saveCount = 0;
        EXPECT_TRUE(engine->OpenAndSaveWithWord(document));
        EXPECT_EQ(saved(), QStringList{c.expected ? QString::fromLatin1(c.expected) : name});
    }
}

TEST_F(WordOutput, WriteTextAsDocumentBuildsTheDocumentFromPicturesAndText) {
    addPictures({"Image0.bmp", "Image1.Jpg"});
    FakeWordServer fake;
    const int before = engine->m_saveCount;
    EXPECT_TRUE(engine->WriteTextAsDocument(target, text));
    EXPECT_EQ(status.text(), "Writing text to file...");
    // Unlike OpenAndSaveWithWord, the trace has no terminate. It creates, adds a document, makes
    // one InlineShapes call per picture, inserts the text, sets a font on a range, then saves,
    // closes and quits.
    EXPECT_EQ(fake.trace(),
              (QStringList{"create", "Application.6", "Documents.14", "Document.68",
                           "InlineShapes.100", "InlineShapes.100", "Application.5", "Selection.123",
                           "Selection.3", "Selection.400", "Range.5", "Font.142", "Document.376",
                           "Document.1105", "Application.1105"}));
    EXPECT_EQ(Describe(fake.calls("Documents", 14)[0].args), Missing(4));
    QStringList pictures;
    // The paths are sorted before comparing, so this test checks only which pictures go in; the
    // next test checks their order.
    for (const auto& call : fake.calls("InlineShapes", 100)) {
        EXPECT_EQ(Describe(call.args).mid(1), Missing(3));
        pictures.append(QFileInfo(call.args[0].text).canonicalFilePath());
    }
    pictures.sort();
    EXPECT_EQ(pictures, (QStringList{QFileInfo(dest + "pictures/Image0.bmp").canonicalFilePath(),
                                     QFileInfo(dest + "pictures/Image1.Jpg").canonicalFilePath()}));
    EXPECT_EQ(Describe(fake.calls("Selection", 123)[0].args),
              QStringList{"String:" + text} + Missing(4));
    EXPECT_EQ(Describe(fake.calls("Selection", 3)[0].args), QStringList{"Int32:1"});
    EXPECT_EQ(Describe(fake.calls("Font", 142)[0].args), QStringList{"String:Times New Roman"});
    EXPECT_EQ(Describe(fake.calls("Document", 376)[0].args),
              QStringList{"String:" + target} + Missing(15));
    EXPECT_EQ(saved(), QStringList{"a.doc_TEXT.doc"});
    EXPECT_EQ(engine->m_saveCount, before + 1);
}

// The pictures go in as they were carved, Image0 to Image11, whatever order the folder lists them
// in.
TEST_F(WordOutput, WriteTextAsDocumentInsertsThePicturesInTheCarvingOrder) {
    // The folder is filled in shuffled order. The insertions must follow the number in the name,
    // with Image10 and Image11 after Image9 rather than after Image1.
    QStringList names;
    for (const int n : {7, 11, 0, 3, 10, 1, 9, 2, 5, 8, 4, 6})
        names << QStringLiteral("Image%1.%2").arg(n).arg(n % 2 ? "Jpg" : "Png");
    addPictures(names);
    FakeWordServer fake;
    EXPECT_TRUE(engine->WriteTextAsDocument(target, text));
    QStringList carved;
    for (int n = 0; n < 12; ++n)
        carved << QStringLiteral("Image%1.%2").arg(n).arg(n % 2 ? "Jpg" : "Png");
    EXPECT_EQ(insertedPictures(fake), carved);
}

// A text document carries the first pictures in the carving order up to its bounds (all of them
// as long as they stay within), and then its text opens with a line that says where the others
// are; the file that held the line is gone afterwards.
TEST_F(WordOutput, WriteTextAsDocumentCarriesPicturesUpToItsBounds) {
    // With kMaxInsertedPictures + 3 pictures numbered from 0, the first one left out is Image
    // followed by kMaxInsertedPictures.
    const QString pastTheCount =
        QStringLiteral(
            "3 more pictures carved from this file are in the folder \"pictures\" beside this "
            "document, from Image%1.Png on.\r\n")
            .arg(kMaxInsertedPictures);
    // Three pictures of half the byte limit each: two fill kMaxInsertedPictureBytes exactly, so
    // Image2 is left out and named.
    const QString pastTheBytes = QStringLiteral(
        "1 more picture carved from this file is in the folder \"pictures\" beside this "
        "document: Image2.Png.\r\n");
    const struct {
        const char* name;
        qsizetype pictures;
        qint64 pictureSize;
        qsizetype inserted;
        QString line;
    } cases[] = {
        {"as many as the count allows", kMaxInsertedPictures, 7, kMaxInsertedPictures, {}},
        {"past the count", kMaxInsertedPictures + 3, 7, kMaxInsertedPictures, pastTheCount},
        {"as many bytes as allowed", 2, kMaxInsertedPictureBytes / 2, 2, {}},
        {"past the bytes", 3, kMaxInsertedPictureBytes / 2, 2, pastTheBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dest + "pictures"));
        for (qsizetype n = 0; n < c.pictures; ++n) {
            // Sparse: the size is what counts.
            QFile picture(dest + QStringLiteral("pictures/Image%1.Png").arg(n));
            ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.resize(c.pictureSize));
        }
        FakeWordServer fake;
        EXPECT_TRUE(engine->WriteTextAsDocument(target, text));
        QStringList expected;
        for (qsizetype n = 0; n < c.inserted; ++n)
            expected << QStringLiteral("Image%1.Png").arg(n);
        EXPECT_EQ(insertedPictures(fake), expected);
        // When a line is due, it arrives joined ahead of the salvaged text in a single insertion.
        // Without it, the text file itself is the insert argument.
        EXPECT_EQ(fake.insertedTexts(), QStringList{c.line + QStringLiteral("Salvaged text\r\n")});
        if (c.line.isEmpty()) {
            EXPECT_EQ(fake.calls("Selection", 123)[0].args[0].text, text);
        }
        EXPECT_EQ(saved(), QStringList{"a.doc_TEXT.doc"});
        // The joined text passes through a file in the engine's temporary folder, which must be
        // empty again afterwards.
        EXPECT_TRUE(QDir(GetEngineTempFolder()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(WordOutput, WriteTextAsDocumentOutcomes) {
    // Only a failed creation returns false. A refused picture, text refused by both routes, or a
    // raising SaveAs leaves a target + ".txt" copy of the text instead of the document. A null
    // document or document collection leaves nothing. Font failures, a null selection or null
    // inline shapes still save the document, and a raising Quit leaves both files.
    const struct {
        const char* name;
        bool picture;
        std::function<void(FakeWordServer&)> script;
        bool result;
        QStringList saved;
    } cases[] = {
        {"no Word",
         false,
         [](auto& f) { f.setCreationFails(true); },
         false,
         {"a.doc_TEXT.doc.txt"}},
        {"picture refused",
         true,
         [](auto& f) { f.failAt("InlineShapes", 100); },
         true,
         {"a.doc_TEXT.doc.txt"}},
        {"font start raises",
         false,
         [](auto& f) { f.failAt("Selection", 3); },
         true,
         {"a.doc_TEXT.doc"}},
        {"range raises",
         false,
         [](auto& f) { f.failAt("Selection", 400); },
         true,
         {"a.doc_TEXT.doc"}},
        {"font raises", false, [](auto& f) { f.failAt("Range", 5); }, true, {"a.doc_TEXT.doc"}},
        {"font name raises",
         false,
         [](auto& f) { f.failAt("Font", 142); },
         true,
         {"a.doc_TEXT.doc"}},
        {"no font", false, [](auto& f) { f.nullAt("Range", 5); }, true, {"a.doc_TEXT.doc"}},
        {"no document", false, [](auto& f) { f.nullAt("Documents", 14); }, true, {}},
        {"no documents", false, [](auto& f) { f.nullAt("Application", 6); }, true, {}},
        {"no selection",
         true,
         [](auto& f) { f.nullAt("Application", 5); },
         true,
         {"a.doc_TEXT.doc"}},
        {"no inline shapes",
         true,
         [](auto& f) { f.nullAt("Document", 68); },
         true,
         {"a.doc_TEXT.doc"}},
        {"text refused twice",
         false,
         [](auto& f) {
             f.failAt("Selection", 123);
             f.failAt("Selection", 0);
         },
         true,
         {"a.doc_TEXT.doc.txt"}},
        {"SaveAs raises",
         false,
         [](auto& f) { f.failAt("Document", 376); },
         true,
         {"a.doc_TEXT.doc.txt"}},
        {"Quit raises",
         false,
         [](auto& f) { f.failAt("Application", 1105); },
         true,
         {"a.doc_TEXT.doc", "a.doc_TEXT.doc.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        if (c.picture)
            addPictures({"Image0.Png"});
        FakeWordServer fake;
        c.script(fake);
        EXPECT_EQ(engine->WriteTextAsDocument(target, text), c.result);
        EXPECT_EQ(saved(), c.saved);
        if (c.saved.contains("a.doc_TEXT.doc.txt")) {
            EXPECT_EQ(test::ReadFile(target + ".txt"), test::ReadFile(text));
        }
    }
}

TEST_F(WordOutput, TheTextCopyNeverOverwrites) {
    FakeWordServer fake;
    fake.setCreationFails(true);
    // An existing target + ".txt" keeps its content, and the call still returns false.
    ASSERT_TRUE(test::WriteFile(target + ".txt", "older"));
    EXPECT_FALSE(engine->WriteTextAsDocument(target, text));
    EXPECT_EQ(test::ReadFile(target + ".txt"), "older");
}

TEST_F(WordOutput, RefusedInsertFileSetsTheTextThatReadTextFileGives) {
    // 70000 bytes with 0xE9 at index 3. When the file insert raises, the text is set by a property
    // put instead, equal to ReadTextFile's result, which here is 65536 characters.
    QByteArray bytes(70000, 'x');
    bytes[3] = '\xE9';
    ASSERT_TRUE(test::WriteFile(text, bytes));
    FakeWordServer fake;
    fake.failAt("Selection", 123);
    EXPECT_TRUE(engine->WriteTextAsDocument(target, text));
    const auto texts = fake.calls("Selection", 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].kind, platform::InvokeKind::PropertyPut);
    EXPECT_EQ(texts[0].args[0].text, ReadTextFile(text));
    EXPECT_EQ(texts[0].args[0].text.size(), 65536);
    EXPECT_EQ(saved(), QStringList{"a.doc_TEXT.doc"});
}

TEST_F(WordOutput, WithoutTheOfficeModuleBothOperationsTakeTheirNoWordPaths) {
    // With the module path pointing at no file, both operations act as if Word cannot be created:
    // both return false, nothing is counted, and only the text copy appears.
    test::ScopedOfficeModule module("/nonexistent/libmendora_office.so");
    EXPECT_FALSE(engine->OpenAndSaveWithWord(document));
    EXPECT_FALSE(engine->WriteTextAsDocument(target, text));
    EXPECT_EQ(saved(), QStringList{"a.doc_TEXT.doc.txt"});
    EXPECT_EQ(engine->m_saveCount, 0);
}

} // namespace
} // namespace mendora
