/*
 * These tests drive CDocxRepairEngine against a scripted FakeWordServer inside a temporary root.
 * They check which files it opens and saves through the fake, what lands in the destination
 * folder, and which status texts it records. The PackageRoute fixture writes a small zip package
 * as the input and runs RepairPackage with recording status and progress sinks. Its helpers read
 * the fake's call log back as lists of opened sources and save targets. Parameterised cases script
 * call failures to show which later attempts still run, the TextDocument fixture calls
 * TextToWordDocument on its own, and a last test runs where no private temp folder can be had.
 */
#include "docsalvage/FileUtils.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/OfficePackages.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace mendora {
namespace {

using test::FakeWordServer;

// Two paragraphs; their extracted text is expected as "\r\none\r\ntwo", with a CRLF before each
// paragraph's text.
const QByteArray kDocument = "<w:body><w:p><w:t>one</w:t></w:p><w:p><w:t>two</w:t></w:p></w:body>";

// The media entries pass false for the deflated field (as ZipEntry's use further down shows), so
// their bytes sit in the zip verbatim and the extracted files must equal them, e.g.
// Media/image2.jpeg reads back as "jpeg-two".
QByteArray package() {
    return test::BuildZip({{"[Content_Types].xml", "<Types/>"},
                           {"word/document.xml", kDocument},
                           {"word/media/image1.png", "png-one", false},
                           {"word/media/image2.jpeg", "jpeg-two", false}});
}

// A package route run against the scripted Word, in a temporary folder of its own.
class PackageRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // The destination ends in a separator because the expected paths are built by plain
        // concatenation, e.g. m_dest + "in.docx"; DestinationWithoutTrailingSeparator chops it off
        // on purpose.
        m_dest = m_root.root() + "/out/";
        QDir().mkpath(m_dest);
        m_input = m_root.root() + "/in.docx";
        test::WriteFile(m_input, package());
    }

    void run(const QString& input, const QString& dest) {
        // Each run gets a fresh engine, built from the input's extension and destroyed on return;
        // ScratchNamesGoWhenTheEngineIsMadeAndDestroyed shows that destruction clears scratch
        // names and ends Word once.
        CDocxRepairEngine engine(ExtensionOfPath(input));
        engine.RepairPackage(input, dest, &m_status, &m_progress);
    }
    void run() { run(m_input, m_dest); }

    QStringList saveTargets() const {
        QStringList targets;
        // The first argument of each call logged under "Document" with 376 is read as a save's
        // file path, in call order.
        for (const auto& call : m_fake.calls("Document", 376))
            targets.append(call.args.at(0).text);
        return targets;
    }
    QStringList openSources() const {
        QStringList sources;
        // Likewise, the first argument of each call logged under "Documents" with 19 is read as
        // the path an attempt opened.
        for (const auto& call : m_fake.calls("Documents", 19))
            sources.append(call.args.at(0).text);
        return sources;
    }
    QStringList destFiles() const { return test::ListTree(m_dest); }
    // Runs on the given package afresh into an empty destination.
    void runOn(const QByteArray& bytes) {
        // The destination is emptied first so that the tree read afterwards holds only this run's
        // output; the fake's log is not cleared.
        QDir(m_dest).removeRecursively();
        QDir().mkpath(m_dest);
        test::WriteFile(m_input, bytes);
        run();
    }

    // temp() is the folder where the engine's scratch copies and names appear, which several tests
    // expect to be empty after a run.
    test::ScopedTempRoot m_root;
    FakeWordServer m_fake;
    platform::RecordingStatusText m_status;
    platform::RecordingProgressBar m_progress;
    QString m_dest;
    QString m_input;
};

// No version is set here, so the fake reports its default and one attempt is enough; compare
// OlderWordRunsEveryAttemptAndEachDeletesItsOwnTarget.
TEST_F(PackageRoute, Word2007SucceedsAtTheFirstAttempt) {
    run();
    // The copy of the input is opened, with open-and-repair and no encoding dialog.
    ASSERT_EQ(m_fake.count("Documents", 19), 1);
    const auto open = m_fake.calls("Documents", 19)[0];
    EXPECT_EQ(test::Describe(open.args),
              (QStringList{"String:" + open.args[0].text, "Missing", "Missing", "Missing",
                           "Missing", "Missing", "Missing", "Missing", "Missing", "Missing",
                           "Missing", "Missing", "Bool:-1", "Missing", "Bool:-1", "Missing"}));
    // The copy of the input lives in the temp folder under a brace-wrapped name ending "}.docx",
    // not under the input's own path.
    EXPECT_TRUE(open.args[0].text.startsWith(m_root.temp() + "{"));
    EXPECT_TRUE(open.args[0].text.endsWith("}.docx"));
    // The rebuilt package is saved first under the input's own name, then the text document as
    // name + "_TEXT.doc".
    EXPECT_EQ(saveTargets(), (QStringList{m_dest + "in.docx", m_dest + "in.docx_TEXT.doc"}));
    EXPECT_EQ(destFiles(), (QStringList{"Media", "Media/image1.png", "Media/image2.jpeg", "in.docx",
                                        "in.docx_TEXT.doc"}));
    EXPECT_EQ(test::ReadFile(m_dest + "Media/image2.jpeg"), QByteArray("jpeg-two"));
    // The text document gets the pictures and the body text, set in Times New Roman.
    EXPECT_EQ(m_fake.count("InlineShapes", 100), 2);
    // One insertion for the whole body text, as UnicodeBodyTextReachesWordAsWritten also shows
    // with a single inserted string.
    ASSERT_EQ(m_fake.count("Selection", 123), 1);
    EXPECT_EQ(m_fake.calls("Font", 142).at(0).args.at(0).text, QString("Times New Roman"));
}

TEST_F(PackageRoute, OlderWordRunsEveryAttemptAndEachDeletesItsOwnTarget) {
    // With version "11.0" all three attempts run: the copy of the input, then temp12kol1.docx and
    // temp12kol2.docx.
    m_fake.setVersion("11.0");
    run();
    const QStringList sources = openSources();
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[1], m_root.temp() + "temp12kol1.docx");
    EXPECT_EQ(sources[2], m_root.temp() + "temp12kol2.docx");
    // Four saves: attempt one's package, the text document, attempt two's package under the input
    // name again, and attempt three's as "Rep_" + name.
    EXPECT_EQ(saveTargets(), (QStringList{m_dest + "in.docx", m_dest + "in.docx_TEXT.doc",
                                          m_dest + "in.docx", m_dest + "Rep_in.docx"}));
    // Neither package name is left afterwards, only the media and the text document: each attempt
    // removes the file it saved.
    EXPECT_EQ(destFiles(),
              (QStringList{"Media", "Media/image1.png", "Media/image2.jpeg", "in.docx_TEXT.doc"}));
}

TEST_F(PackageRoute, WordAbsentLeavesTheTextAsATxtCopy) {
    // Word cannot be created, so nothing is saved through it and the text is written to the text
    // document's name with ".txt" appended.
    m_fake.setCreationFails(true);
    run();
    EXPECT_EQ(m_fake.creations(), 0);
    EXPECT_EQ(destFiles(), (QStringList{"Media", "Media/image1.png", "Media/image2.jpeg",
                                        "in.docx_TEXT.doc.txt"}));
    EXPECT_EQ(test::ReadFile(m_dest + "in.docx_TEXT.doc.txt"), QByteArray("\r\none\r\ntwo"));
}

// A document stored in the package as an embedding has parts of the same names: the text and
// the pictures are still the package's own, exactly as from the intact package, also when the
// embedding is damaged (one byte flipped, the input cut inside it, its first header zeroed) and
// whether it is stored or deflated.
TEST_F(PackageRoute, EmbeddedPackageLeavesTheOwnTextAndPictures) {
    // The inner package holds a document part and word/media/image1.png, the same part names as
    // the outer package, but with other contents.
    const QByteArray inner = test::BuildZip(test::WordDocumentEntries(
        test::WordDocumentXml({"inner"}), {{"word/media/image1.png", "png-inner", false}}));
    const QByteArray name = "word/embeddings/Document1.docx";
    enum class Damage { None, FlippedByte, CutInside, FirstHeaderZeroed };
    m_fake.setCreationFails(true);
    for (const bool deflated : {false, true}) {
        test::ZipEntry embedding{name, inner, false};
        if (deflated) {
            // StoredBlocks wraps the inner bytes in deflate stored blocks, so they still appear
            // verbatim in the outer zip, while size and crc describe the uncompressed inner
            // package.
            embedding.deflated = true;
            embedding.data = test::StoredBlocks(inner);
            embedding.size = static_cast<std::uint32_t>(inner.size());
            embedding.crc = test::Crc32(inner);
        }
        const QByteArray intact = test::BuildZip(
            test::WordDocumentEntries(test::WordDocumentXml({"one", "two"}),
                                      {{"word/media/image1.png", "png-one", false}, embedding}));
        runOn(intact);
        const QMap<QString, QByteArray> fromIntact = test::ReadTree(m_dest);
        ASSERT_EQ(fromIntact.keys(), (QStringList{"Media/image1.png", "in.docx_TEXT.doc.txt"}));
        EXPECT_EQ(fromIntact.value("Media/image1.png"), QByteArray("png-one"));
        EXPECT_TRUE(fromIntact.value("in.docx_TEXT.doc.txt").contains("two"));
        // The embedding's local header name is followed straight by its data, so its bytes start
        // right after the first occurrence of the name; a deflate stored block adds a 5-byte
        // header (1 flag byte, LEN and NLEN) before them.
        const qsizetype innerStart = intact.indexOf(name) + name.size() + (deflated ? 5 : 0);
        for (const Damage damage :
             {Damage::None, Damage::FlippedByte, Damage::CutInside, Damage::FirstHeaderZeroed}) {
            SCOPED_TRACE(testing::Message()
                         << "deflated " << deflated << " damage " << static_cast<int>(damage));
            QByteArray bytes = intact;
            // Even the undamaged case drops the central directory, so the parts must be found by
            // scanning local headers, and the result must still match the intact run.
            if (damage == Damage::None)
                bytes.truncate(test::CentralDirectoryOffset(intact));
            if (damage == Damage::FlippedByte)
                bytes[innerStart + 40] = static_cast<char>(bytes[innerStart + 40] ^ 0x01);
            if (damage == Damage::CutInside)
                bytes.truncate(innerStart + inner.size() / 2);
            if (damage == Damage::FirstHeaderZeroed)
                bytes.replace(innerStart, 30, QByteArray(30, '\0'));
            runOn(bytes);
            // Every variant must give exactly the intact package's tree: the outer text and
            // "png-one", never "inner" or "png-inner".
            EXPECT_EQ(test::ReadTree(m_dest), fromIntact);
        }
    }
}

// A NUL or another control byte inside markup, as damage leaves it, puts nothing of the markup
// into the text: the package gives the text it gives without them.
TEST_F(PackageRoute, ControlBytesInsideMarkupLeaveTheTextAsWithoutThem) {
    const QByteArray document =
        R"(<w:document><w:body><w:p w:rsidR="00AB12CD" w:rsidRDefault="00EF3456"><w:r>)"
        R"(<w:t>Alpha</w:t></w:r><w:r><w:t xml:space="preserve">Bravo</w:t></w:r><w:r>)"
        R"(<w:t>Charlie</w:t></w:r></w:p><w:p><w:r><w:t>Delta</w:t></w:r><w:r><w:t>Echo)"
        R"(</w:t></w:r></w:p></w:body></w:document>)";
    enum class Damage { Insert, Overwrite };
    struct Case {
        const char* name;
        // near is located with indexOf and offset is added to it; e.g. "<w:t>Alpha" with offset 4
        // points at the '>', so the NUL goes in as "<w:t\0>Alpha".
        const char* near;
        int offset;
        QByteArray bytes;
        Damage damage;
    } cases[] = {
        {"NUL in a start tag", "<w:t>Alpha", 4, QByteArray(1, '\0'), Damage::Insert},
        {"control byte in a start tag", "<w:t>Delta", 4, "\x03", Damage::Insert},
        {"NUL between attributes", " w:rsidRDefault", 1, QByteArray(1, '\0'), Damage::Insert},
        {"NUL in an attribute value", "preserve", 3, QByteArray(1, '\0'), Damage::Insert},
        {"control byte in an attribute value", "00AB12CD", 4, "\x1f", Damage::Insert},
        {"NUL in an end tag", "</w:t></w:r><w:r><w:t>Charlie", 2, QByteArray(1, '\0'),
         Damage::Insert},
        {"control byte in an end tag", "</w:r></w:p><w:p>", 4, "\x02", Damage::Insert},
        {"zeros over a start tag", "<w:p w:rsidR", 0, QByteArray(12, '\0'), Damage::Overwrite},
        {"zeros over a whole start tag", "<w:t>Echo", 0, QByteArray(5, '\0'), Damage::Overwrite},
        {"zero over a start tag's end", "<w:t>Delta", 4, QByteArray(1, '\0'), Damage::Overwrite},
        {"zeros over an end tag", "</w:r></w:p><w:p>", 0, QByteArray(3, '\0'), Damage::Overwrite},
        {"control bytes over an end tag", "</w:t></w:r></w:p></w:body>", 6, "\x01\x01\x01",
         Damage::Overwrite},
    };
    m_fake.setCreationFails(true);
    // A CRLF precedes each of the five w:t texts, including runs that share a paragraph.
    const QByteArray expected = "\r\nAlpha\r\nBravo\r\nCharlie\r\nDelta\r\nEcho";
    for (const Case& c : cases) {
        QByteArray damaged = document;
        const qsizetype at = damaged.indexOf(c.near) + c.offset;
        // indexOf gives -1 when near is absent, which would make at equal offset - 1; this catches
        // a misspelled near string.
        ASSERT_GE(at, c.offset) << c.name;
        if (c.damage == Damage::Insert)
            damaged.insert(at, c.bytes);
        else
            damaged.replace(at, c.bytes.size(), c.bytes);
        // No media entries, so the text file is the only output to compare.
        runOn(
            test::BuildZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", damaged}}));
        EXPECT_EQ(test::ReadFile(m_dest + "in.docx_TEXT.doc.txt"), expected) << c.name;
    }
}

TEST_F(PackageRoute, UnicodeBodyTextReachesWordAsWritten) {
    // Paragraphs in three scripts, in a package whose central directory is gone.
    const QStringList paragraphs = {QStringLiteral("Grüße aus Köln, Äpfel und Übermaß"),
                                    QStringLiteral("تقرير لجنة المالية السنوي"),
                                    QStringLiteral("损坏文件的恢复报告")};
    QByteArray body;
    for (const QString& paragraph : paragraphs)
        body += "<w:p><w:r><w:t>" + paragraph.toUtf8() + "</w:t></w:r></w:p>";
    test::WriteFile(m_input,
                    test::BuildZip({{"[Content_Types].xml", "<Types/>"},
                                    {"word/document.xml", "<w:body>" + body + "</w:body>"}},
                                   false));
    run();
    // The three paragraphs reach the fake as one string, each preceded by a CRLF, with the German,
    // Arabic and Chinese characters unchanged by the UTF-8 decoding.
    EXPECT_EQ(m_fake.insertedTexts(), QStringList{"\r\n" + paragraphs.join("\r\n")});
}

// A package cut inside the deflated text of its document part: the text that the salvaged part
// still holds after its last tag is its last words, and when they are all its text they still
// make a text document.
TEST_F(PackageRoute, PartCutInsideItsTextKeepsItsLastWords) {
    QByteArray words;
    // 400 words of 6, 7 or 8 bytes make 3090 bytes of text, so the check at the end needs more
    // than 1545 of them back.
    for (int i = 0; i < 400; ++i)
        words += "word" + QByteArray::number(i) + " ";
    const QByteArray whole = test::BuildZip(
        {{"word/document.xml", "<w:body><w:p><w:r><w:t>" + words + "</w:t></w:r></w:p></w:body>"}},
        false);
    m_fake.setCreationFails(true);
    // The zip is built without a central directory, so its last 40 bytes belong to the document
    // part's data and the cut falls inside its text.
    runOn(whole.left(whole.size() - 40));
    const QByteArray text = test::ReadFile(m_dest + "in.docx_TEXT.doc.txt");
    ASSERT_TRUE(text.startsWith("\r\nword0 word1 ")) << text.left(40).constData();
    // After the leading CRLF the salvaged text must be a prefix of the words: words can be lost
    // from the end, never altered or added.
    EXPECT_TRUE(words.startsWith(text.mid(2))) << text.right(40).constData();
    EXPECT_GT(text.size(), words.size() / 2);
}

TEST_F(PackageRoute, WordGivingNoDocumentStillCountsForWord2007) {
    // The open call yields no document. The run still takes the single-attempt route: one open, no
    // further sources, and only the text document is saved.
    m_fake.nullAt("Documents", 19);
    run();
    EXPECT_EQ(m_fake.count("Documents", 19), 1);
    EXPECT_EQ(saveTargets(), QStringList{m_dest + "in.docx_TEXT.doc"});
}

// An attempt whose open fails (as the office's does on a file it reads nothing from) or whose
// save fails (a full disk) is a failed attempt: the next one runs, and only a saved document is
// left under the input's names.
struct AttemptCase {
    const char* name;
    // Applied to the fake before the run to make chosen calls fail.
    std::function<void(FakeWordServer&)> script;
    QStringList sources; // what each attempt opened: "A" for the copy of the input, "B", "C"
    QStringList targets; // every save's file name, in order
    QStringList saved;   // the documents left in the destination folder
};

// gtest prints a parameter with this, so a failing case is shown by its name.
void PrintTo(const AttemptCase& c, std::ostream* os) {
    *os << c.name;
}

class AttemptFallback : public PackageRoute, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(AttemptFallback, AFailedOpenOrSaveLeavesTheNextAttemptToRun) {
    const AttemptCase& c = GetParam();
    c.script(m_fake);
    run();
    QStringList sources;
    for (const QString& source : openSources()) {
        // Open paths map to letters: the two fixed scratch names are B and C, and anything else is
        // the copy of the input.
        sources.append(source == m_root.temp() + "temp12kol1.docx"   ? "B"
                       : source == m_root.temp() + "temp12kol2.docx" ? "C"
                                                                     : "A");
    }
    EXPECT_EQ(sources, c.sources);
    QStringList targets;
    for (const QString& target : saveTargets())
        targets.append(QFileInfo(target).fileName());
    EXPECT_EQ(targets, c.targets);
    // QDir::Files leaves out the Media folder, so only the saved documents are compared.
    QStringList saved = QDir(m_dest).entryList(QDir::Files);
    saved.sort();
    EXPECT_EQ(saved, c.saved);
}

// With failAt, an index fails only that numbered call, while no index fails every call. With the
// default version, a failed first attempt moves on to B only after the text document is saved, and
// C's package is saved as "Rep_" + name.
INSTANTIATE_TEST_SUITE_P(
    PackageRoute, AttemptFallback,
    ::testing::Values(AttemptCase{"OpenOfAFails",
                                  [](auto& f) { f.failAt("Documents", 19, 1); },
                                  {"A", "B"},
                                  {"in.docx_TEXT.doc", "in.docx"},
                                  {"in.docx", "in.docx_TEXT.doc"}},
                      AttemptCase{"SaveOfAFails",
                                  [](auto& f) { f.failAt("Document", 376, 1); },
                                  {"A", "B"},
                                  {"in.docx", "in.docx_TEXT.doc", "in.docx"},
                                  {"in.docx", "in.docx_TEXT.doc"}},
                      AttemptCase{"OpensOfAAndBFail",
                                  [](auto& f) {
                                      f.failAt("Documents", 19, 1);
                                      f.failAt("Documents", 19, 2);
                                  },
                                  {"A", "B", "C"},
                                  {"in.docx_TEXT.doc", "Rep_in.docx"},
                                  {"Rep_in.docx", "in.docx_TEXT.doc"}},
                      AttemptCase{"EveryOpenFails",
                                  [](auto& f) { f.failAt("Documents", 19); },
                                  {"A", "B", "C"},
                                  {"in.docx_TEXT.doc"},
                                  {"in.docx_TEXT.doc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// At length 255 the first two package saves keep the input name, but "in.docx_TEXT.doc" (264)
// becomes textfile.doc and "Rep_in.docx" (259) becomes RepFile2.docx. At 256 the second attempt's
// save also becomes RepFile1.docx.
TEST_F(PackageRoute, LongPathsTakeTheFixedNames) {
    m_fake.setVersion("11.0");
    struct Case {
        int length; // of DEST + NAME
        QStringList targets;
    };
    const QString name = "in.docx";
    for (const int length : {255, 256}) {
        // Folders of at most 100 characters each, so that every name part fits on disk.
        QString dest = m_root.root() + "/";
        // Each pass appends room - 1 'd's and a separator, capped at 100 per folder, so the last
        // folder brings dest + name to the exact length.
        while (dest.size() + name.size() < length) {
            const int room = length - name.size() - static_cast<int>(dest.size());
            dest += QString(std::min(room - 1, 100), 'd') + "/";
            if (room == 1)
                dest.chop(1), dest += "e/";
        }
        ASSERT_EQ(dest.size() + name.size(), length);
        QDir().mkpath(dest);
        // Clearing the log keeps the previous length's saves out of saveTargets.
        m_fake.clearLog();
        run(m_input, dest);
        const QStringList targets = saveTargets();
        ASSERT_EQ(targets.size(), 4) << length;
        EXPECT_EQ(targets[0], dest + name);
        EXPECT_EQ(targets[1], dest + "textfile.doc");
        EXPECT_EQ(targets[2], length == 255 ? dest + name : dest + "RepFile1.docx");
        EXPECT_EQ(targets[3], dest + "RepFile2.docx");
    }
}

TEST_F(PackageRoute, DestinationWithoutTrailingSeparator) {
    m_fake.setVersion("11.0");
    QString dest = m_dest;
    dest.chop(1);
    run(m_input, dest);
    for (const QString& target : saveTargets())
        EXPECT_EQ(target.left(m_dest.size()), m_dest) << target.toStdString();
    EXPECT_TRUE(QFile::exists(m_dest + "Media/image1.png"));
    EXPECT_TRUE(QFile::exists(m_dest + "in.docx_TEXT.doc"));
}

TEST_F(PackageRoute, InputWithoutExtensionMakesNoRebuiltPackages) {
    m_fake.setVersion("11.0");
    const QString input = m_root.root() + "/plain";
    test::WriteFile(input, package());
    run(input, m_dest);
    // The "extension" of a name without a dot is the whole path, which names no file that the
    // copy of the input could be made as: without a copy, the office has nothing to open.
    EXPECT_EQ(m_fake.count("Documents", 19), 0);
    // Media are still extracted and the text document is still named from the file name, "plain" +
    // "_TEXT.doc".
    EXPECT_EQ(destFiles(),
              (QStringList{"Media", "Media/image1.png", "Media/image2.jpeg", "plain_TEXT.doc"}));
}

TEST_F(PackageRoute, StatusTextsInTheirOrder) {
    run();
    // The texts of a default-version run, in order, including the second-attempt text although
    // that run's fake logs only one open.
    EXPECT_EQ(
        m_status.history(),
        (QStringList{"Opening file..", "Opening file Done..", "Extracting file content..",
                     "Extracting file content Done..", "Making new file..",
                     "Making New content file..", "Making New content file (Second attempt)..",
                     "Extracting Text..", "Making new file Done.."}));
}

TEST_F(PackageRoute, InputHeldWithoutSharingFailsToOpen) {
    platform::ExclusiveFile holder;
    // The input is held open for reading by another handle, so the engine's own open fails: the
    // status stops at "Fail" and nothing is written.
    ASSERT_TRUE(holder.open(m_input, platform::ExclusiveFile::Mode::Read));
    run();
    EXPECT_EQ(m_status.history(), (QStringList{"Opening file..", "Opening file Fail.."}));
    EXPECT_TRUE(destFiles().isEmpty());
}

TEST_F(PackageRoute, NoScratchNameRemainsAfterTheRun) {
    // Both routes, the single attempt and all three attempts, must leave the temp folder empty.
    for (const char* version : {"16.0", "11.0"}) {
        m_fake.setVersion(version);
        run();
        EXPECT_EQ(test::ListTree(m_root.temp()), QStringList()) << version;
    }
}

TEST_F(PackageRoute, ScratchNamesGoWhenTheEngineIsMadeAndDestroyed) {
    const QString temp = m_root.temp();
    // Plants every scratch name the engine uses, with content "old", so that their removal can be
    // observed.
    auto leave = [&] {
        QDir().mkpath(temp + "TempDirPomel/word");
        for (const char* leftover : {"TempDirPomel/word/document.xml", "temp12kol1.docx",
                                     "temp12kol2.docx", "temp12temp.zip"})
            test::WriteFile(temp + leftover, "old");
    };
    leave();
    {
        CDocxRepairEngine engine(".docx");
        // Constructing the engine already removes the leftovers, before any input is opened.
        EXPECT_EQ(test::ListTree(temp), QStringList());
        EXPECT_EQ(m_fake.terminateCalls(), 0);
        // An engine whose input was never opened still clears up and ends Word.
        leave();
    }
    EXPECT_EQ(test::ListTree(temp), QStringList());
    // Destruction removes the names planted afresh inside the scope and ends Word exactly once.
    EXPECT_EQ(m_fake.terminateCalls(), 1);
}

TEST_F(PackageRoute, WhatTheSalvageDidNotYieldIsLeftOut) {
    m_fake.setVersion("11.0");
    // No pictures: no Media folder. No document part: no text document, yet both rebuilt
    // packages are still tried.
    test::WriteFile(m_input, test::BuildZip({{"[Content_Types].xml", "<Types/>"},
                                             {"word/styles.xml", "<styles/>"}}));
    run();
    EXPECT_EQ(openSources().size(), 3);
    // With no document part there is no text to place, so the fake must log no call under
    // "Documents" with 14.
    EXPECT_EQ(m_fake.count("Documents", 14), 0);
    EXPECT_TRUE(destFiles().isEmpty()) << destFiles().join(' ').toStdString();
    // Even with all three attempts run, no scratch file remains.
    EXPECT_EQ(test::ListTree(m_root.temp()), QStringList());
}

// The text document step on its own.
class TextDocument : public PackageRoute {
protected:
    // Sets m_destFolder directly and puts two pictures in its Media folder, so each picture gives
    // one insertion; the body text file holds "\r\nbody".
    bool make(const QString& target) {
        CDocxRepairEngine engine(".docx");
        engine.m_destFolder = m_dest;
        QDir().mkpath(m_dest + "Media");
        test::WriteFile(m_dest + "Media/a.png", "a");
        test::WriteFile(m_dest + "Media/b.png", "b");
        m_text = m_root.root() + "/body.txt";
        test::WriteFile(m_text, "\r\nbody");
        return engine.TextToWordDocument(target, m_text);
    }
    QString m_text;
};

TEST_F(TextDocument, SavedPackageIsRenamedWithX) {
    // Saved content that starts with the zip local header signature makes the engine move the file
    // to its name with "x" appended.
    m_fake.setSaveContent("PK\x03\x04rest");
    EXPECT_TRUE(make(m_dest + "a.docx_TEXT.doc"));
    EXPECT_FALSE(QFile::exists(m_dest + "a.docx_TEXT.doc"));
    EXPECT_EQ(test::ReadFile(m_dest + "a.docx_TEXT.docx"), QByteArray("PK\x03\x04rest"));
}

TEST_F(TextDocument, ExistingXNameKeepsTheDocAndAddsATxtCopy) {
    m_fake.setSaveContent("PK\x03\x04rest");
    // When the "x" name is taken, that file is left untouched, the .doc stays, and the text is
    // also written to a ".txt" copy.
    test::WriteFile(m_dest + "a.docx_TEXT.docx", "mine");
    EXPECT_TRUE(make(m_dest + "a.docx_TEXT.doc"));
    EXPECT_EQ(test::ReadFile(m_dest + "a.docx_TEXT.docx"), QByteArray("mine"));
    EXPECT_TRUE(QFile::exists(m_dest + "a.docx_TEXT.doc"));
    EXPECT_EQ(test::ReadFile(m_dest + "a.docx_TEXT.doc.txt"), QByteArray("\r\nbody"));
}

TEST_F(TextDocument, EmptyOrOneByteSaveKeepsItsName) {
    // With fewer bytes than the four-byte signature, the file keeps the name it was saved under.
    for (const QByteArray& content : {QByteArray(), QByteArray("P")}) {
        m_fake.setSaveContent(content);
        const QString target = m_dest + "t" + QString::number(content.size()) + ".doc";
        EXPECT_TRUE(make(target));
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(target + "x"));
    }
}

TEST_F(TextDocument, RefusedPictureIsLeftOutAndTheRestSaved) {
    // Only the first picture's insertion fails; the second is still tried, the document is saved,
    // and no .txt copy is made.
    m_fake.failAt("InlineShapes", 100, 1);
    EXPECT_TRUE(make(m_dest + "p.doc"));
    EXPECT_EQ(m_fake.count("InlineShapes", 100), 2);
    EXPECT_EQ(saveTargets(), QStringList{m_dest + "p.doc"});
    EXPECT_FALSE(QFile::exists(m_dest + "p.doc.txt"));
}

TEST_F(TextDocument, TextWordCannotInsertGivesTheTxtCopy) {
    // Every text insertion fails, so nothing is saved and the result is the .txt copy, yet the
    // call still reports success.
    m_fake.failAt("Selection", 123);
    EXPECT_TRUE(make(m_dest + "t.doc"));
    EXPECT_TRUE(saveTargets().isEmpty());
    EXPECT_FALSE(QFile::exists(m_dest + "t.doc"));
    EXPECT_EQ(test::ReadFile(m_dest + "t.doc.txt"), QByteArray("\r\nbody"));
}

TEST_F(TextDocument, WordAbsentGivesTheTxtCopyAndFalse) {
    m_fake.setCreationFails(true);
    test::WriteFile(m_dest + "w.doc.txt", "older");
    // Without Word the call returns false, and a .txt copy that already exists keeps its old
    // content.
    EXPECT_FALSE(make(m_dest + "w.doc"));
    EXPECT_EQ(test::ReadFile(m_dest + "w.doc.txt"), QByteArray("older"));
}

} // namespace
} // namespace mendora

namespace mendora {
namespace {

TEST(PackageRouteWithoutPrivateTemp, TouchesNothing) {
    // The per-user folder is a link planted by someone else: no private folder can be had.
    test::ScopedTempRoot root;
    test::TempDir elsewhere;
    test::WriteFile(elsewhere.file("temp12temp.zip"), "theirs");
    ASSERT_TRUE(
        QFile::link(elsewhere.path(), root.root() + "/mendora-" + QString::number(::geteuid())));
    const QString input = root.root() + "/in.docx";
    test::WriteFile(input, test::BuildZip({{"word/document.xml", "<a>t</a>"}}));
    const QString dest = root.root() + "/out/";
    QDir().mkpath(dest);
    platform::RecordingStatusText status;
    FakeWordServer fake;
    {
        CDocxRepairEngine engine(".docx");
        // A null progress sink is passed here, unlike the fixture's runs.
        engine.RepairPackage(input, dest, &status, nullptr);
    }
    EXPECT_EQ(fake.count("Documents", 19), 0);
    // Unlike a held input, there is no "Opening file.." first; the run fails before the office is
    // asked to open anything.
    EXPECT_EQ(status.history(), QStringList{"Opening file Fail.."});
    // The other folder's file survives with its name, so the engine neither wrote through the link
    // nor cleared scratch names there.
    EXPECT_EQ(test::ListTree(elsewhere.path()), QStringList{"temp12temp.zip"});
    EXPECT_TRUE(test::ListTree(dest).isEmpty());
}

} // namespace
} // namespace mendora
