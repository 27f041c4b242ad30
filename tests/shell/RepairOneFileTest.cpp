// The per-file dispatcher against the scripted Word: which route each input takes, when a package
// falls back to the compound-file route, and what the disk says about success.

#include "shell/batch/RepairOneFile.h"
#include "docsalvage/CPathCreator.h"
#include "platform/CAxImage.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "platform/WordWindowWatcher.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/Filler.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/OfficePackages.h"
#include "tests/support/SocketAt.h"
#include "tests/support/WatchedPipe.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

namespace mendora {
namespace {

using test::FakeWordServer;
using test::Filler;

class CountingWatcher : public platform::WordWindowWatcher {
public:
    void start() override {
        ++starts;
        active = true;
    }
    void stop() override {
        ++stops;
        active = false;
    }
    int starts = 0;
    int stops = 0;
    bool active = false;
};

QByteArray PngPicture() {
    return test::PictureBytes("PNG", 24, 16, Qt::darkCyan);
}

const QByteArray kZipHead = "PK";
const QByteArray kCompoundHead = QByteArray::fromHex("D0CF11E0A1B11AE1");

// What Word does in a row: save what it is given; save files with nothing in them; open nothing
// it is given (as it fails on a file it cannot read: an empty one, one of zeros) but make and save
// new documents; or give no document at all, so that only pictures can reach the output folder.
enum class Word { Saves, SavesEmptyFiles, OpensNothing, GivesNothing };

// How the input stands when its turn comes.
enum class Input { Written, HeldByAnotherOpener, Missing, Unreadable };

struct DispatchCase {
    const char* label;
    const char* path; // below the test's input folder
    QByteArray bytes;
    Input input;
    Word word;
    int format;
    bool packageInput;
    bool compoundRouteRan;
    // New documents asked of Word: one for each text document with something in it or pictures
    // to carry.
    int newDocuments;
    bool done;
    // A folder made in the output folder before the run ("" for none).
    const char* preMade;
    // Relative paths of the output folder's tree afterwards; nullopt: the folder is gone.
    std::optional<QStringList> tree;
};

// The row's label is what a failure report needs, not the bytes of the case.
void PrintTo(const DispatchCase& c, std::ostream* out) {
    *out << c.label;
}

class Dispatcher : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatcher, RoutesByContentThenNameAndJudgesByDisk) {
    const DispatchCase& c = GetParam();
    test::ScopedTempRoot temp;
    FakeWordServer fake;
    if (c.word == Word::SavesEmptyFiles)
        fake.setSaveContent(QByteArray());
    if (c.word == Word::OpensNothing || c.word == Word::GivesNothing)
        fake.nullAt("Documents", 19);
    if (c.word == Word::GivesNothing)
        fake.nullAt("Documents", 14);
    const QString input = temp.root() + QStringLiteral("/in/") + QString::fromLatin1(c.path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(input).path()));
    if (c.input != Input::Missing) {
        ASSERT_TRUE(test::WriteFile(input, c.bytes));
    }
    platform::ExclusiveFile holder;
    if (c.input == Input::HeldByAnotherOpener) {
        ASSERT_TRUE(holder.open(input, platform::ExclusiveFile::Mode::Read));
    }
    if (c.input == Input::Unreadable) {
        ASSERT_EQ(::chmod(QFile::encodeName(input).constData(), 0), 0);
        if (::access(QFile::encodeName(input).constData(), R_OK) == 0)
            GTEST_SKIP() << "a file without read permission can still be read here (running as "
                            "root), so there is no refusal to test";
    }

    const QString folder =
        temp.root() + QStringLiteral("/out/") + QFileInfo(input).fileName() + QLatin1Char('/');
    CPathCreator().CreatePath(folder + QString::fromLatin1(c.preMade));
    platform::RecordingProgressBar progress;
    platform::RecordingStatusText status;
    platform::CAxImage converter;
    CountingWatcher watcher;
    QStringList packageInputs{QStringLiteral("/earlier/input.docx")};

    EXPECT_EQ(DetectPackageFormat(input), c.format);
    const bool done =
        RepairOneFile(input, &progress, &status, folder, packageInputs, &watcher, &converter);

    EXPECT_EQ(done, c.done);
    EXPECT_EQ(packageInputs.contains(input), c.packageInput);
    EXPECT_EQ(packageInputs.first(), QStringLiteral("/earlier/input.docx"));
    // The compound-file route ends on its own "Done"; the package route never says it.
    EXPECT_EQ(status.history().contains(QStringLiteral("Done")), c.compoundRouteRan)
        << status.history().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(watcher.starts, watcher.stops);
    EXPECT_FALSE(watcher.active);
    EXPECT_EQ(fake.count(QStringLiteral("Documents"), 14), c.newDocuments);
    for (const QString& text : fake.insertedTexts())
        EXPECT_FALSE(text.trimmed().isEmpty());
    if (c.tree) {
        EXPECT_EQ(test::ListTree(folder), *c.tree);
    }
    if (!c.tree) {
        EXPECT_FALSE(QFileInfo::exists(folder)) << test::ListTree(folder).join(' ').toStdString();
    }
}

const QByteArray kMediaOnlyPackage =
    test::BuildZip({{"word/media/image1.png", PngPicture(), false}});
const QByteArray kPictureInFiller = Filler(3000) + PngPicture() + Filler(3000);

// A compound file whose one sector of text is what the text extraction finds.
QByteArray TextCompoundFile() {
    test::CfbBuilder cfb;
    cfb.setHeaderDifat(0, 1);
    cfb.setEntries(1, {test::CfbBuilder::kFatSector, test::CfbBuilder::kEndOfChain});
    cfb.setSector(2, QByteArray("Minutes of the spring meeting, read and agreed. ").repeated(10));
    return cfb.build();
}

const QByteArray kTextPackage = test::BuildZip(
    {{"[Content_Types].xml", "<Types/>", true},
     {"word/document.xml",
      "<w:document><w:body><w:p><w:r><w:t>Dear Anna, the harvest is in.</w:t></w:r></w:p>"
      "</w:body></w:document>",
      true}});
const QByteArray kZeros = QByteArray(100 * 1024, '\0');

// A real-shaped document: parts as Word lays them out, a page of text, a picture when asked.
std::vector<test::ZipEntry> ReportEntries(bool withPicture) {
    QList<QByteArray> paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs.append("Paragraph " + QByteArray::number(i) +
                          " of the yearly report, as the board agreed it in March.");
    std::vector<test::ZipEntry> middle;
    if (withPicture)
        middle.push_back({"word/media/image1.png", PngPicture(), false});
    return test::WordDocumentEntries(test::WordDocumentXml(paragraphs), middle);
}

// Bytes that no deflate decoder makes anything of, the same in every run.
QByteArray Garbage(int length) {
    QByteArray bytes;
    std::uint32_t seed = 0x9E3779B9u;
    for (int i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes.append(static_cast<char>(seed >> 24));
    }
    return bytes;
}

// Three shapes of real damage that leave nothing to salvage from a document without a picture,
// or with one whose bytes were wiped.
QByteArray GarbledDocumentPart() {
    QByteArray package = test::BuildZip(ReportEntries(false));
    const qsizetype data = package.indexOf("word/document.xml") + 17;
    return package.replace(data + 16, 64, Garbage(64));
}
QByteArray ZeroedAfterTheFirstKilobyte() {
    QByteArray package = test::BuildZip(ReportEntries(false));
    return package.left(1024) + QByteArray(package.size() - 1024, '\0');
}
const QByteArray kEveryEntrysDataZeroed = test::BuildZip(test::WithDataZeroed(ReportEntries(true)));

INSTANTIATE_TEST_SUITE_P(
    Table, Dispatcher,
    ::testing::Values(
        DispatchCase{
            "TextDoc", "minutes.doc", TextCompoundFile(), Input::Written, Word::Saves,
            kCompoundFileFormat, false, true, 2, true, "",
            QStringList{"minutes.doc", "minutes.doc_TEXT(2).docx", "minutes.doc_TEXT.docx"}},
        DispatchCase{"TextDocx", "letter.docx", kTextPackage, Input::Written, Word::Saves,
                     kPackageFileFormat, true, false, 1, true, "",
                     QStringList{"letter.docx", "letter.docx_TEXT.doc"}},
        DispatchCase{"ZipNamedDoc", "report.doc", kZipHead + Filler(600), Input::Written,
                     Word::Saves, kPackageFileFormat, true, false, 0, true, "",
                     QStringList{"report.doc"}},
        // The text extraction finds only blanks in the filler: no text documents.
        DispatchCase{"CompoundNamedDocx", "report.docx", kCompoundHead + Filler(600),
                     Input::Written, Word::Saves, kCompoundFileFormat, false, true, 0, true, "",
                     QStringList{"report.docx"}},
        // Nothing to salvage: Word opens nothing, and texts of blanks are no documents.
        DispatchCase{"EmptyDocxByName", "a.docx", QByteArray(), Input::Written, Word::OpensNothing,
                     kPackageFileFormat, true, true, 0, false, "", std::nullopt},
        DispatchCase{"EmptyDocByName", "a.doc", QByteArray(), Input::Written, Word::OpensNothing,
                     kCompoundFileFormat, false, true, 0, false, "", std::nullopt},
        DispatchCase{"ZerosDoc", "zeros.doc", kZeros, Input::Written, Word::OpensNothing,
                     kCompoundFileFormat, false, true, 0, false, "", std::nullopt},
        DispatchCase{"ZerosDocx", "zeros.docx", kZeros, Input::Written, Word::OpensNothing,
                     kPackageFileFormat, true, true, 0, false, "", std::nullopt},
        // Packages from which nothing was salvaged: their header names, their compressed data and
        // parts of zeros are no result, read by either route.
        DispatchCase{"GarbledDocumentPartDocx", "garbled.docx", GarbledDocumentPart(),
                     Input::Written, Word::OpensNothing, kPackageFileFormat, true, true, 0, false,
                     "", std::nullopt},
        DispatchCase{"ZeroedAfterTheFirstKilobyteDocx", "cut.docx", ZeroedAfterTheFirstKilobyte(),
                     Input::Written, Word::OpensNothing, kPackageFileFormat, true, true, 0, false,
                     "", std::nullopt},
        DispatchCase{"EveryEntrysDataZeroedDocx", "wiped.docx", kEveryEntrysDataZeroed,
                     Input::Written, Word::OpensNothing, kPackageFileFormat, true, true, 0, false,
                     "", std::nullopt},
        // A file with nothing in it is no result.
        DispatchCase{"EmptySavedFilesAreNoResult", "minutes.doc", TextCompoundFile(),
                     Input::Written, Word::SavesEmptyFiles, kCompoundFileFormat, false, true, 2,
                     false, "", std::nullopt},
        // An input that cannot be opened for reading fails before any route runs.
        DispatchCase{"MissingInput", "gone.docx", QByteArray(), Input::Missing, Word::Saves,
                     kPackageFileFormat, false, false, 0, false, "", std::nullopt},
        DispatchCase{"UnreadableInput", "secret.doc", TextCompoundFile(), Input::Unreadable,
                     Word::Saves, kCompoundFileFormat, false, false, 0, false, "", std::nullopt},
        DispatchCase{"LockedZipGoesByItsName", "a.doc", kZipHead + Filler(600),
                     Input::HeldByAnotherOpener, Word::GivesNothing, kCompoundFileFormat, false,
                     true, 0, false, "", std::nullopt},
        DispatchCase{"LockedCompoundGoesByItsName", "b.docx", kCompoundHead + Filler(600),
                     Input::HeldByAnotherOpener, Word::GivesNothing, kPackageFileFormat, true, true,
                     0, false, "", std::nullopt},
        DispatchCase{"OtherBytesInDocxNamedFolder", "old.DOCX.files/notes.bin", Filler(600),
                     Input::Written, Word::GivesNothing, kPackageFileFormat, true, true, 0, false,
                     "", std::nullopt},
        DispatchCase{"MediaOnlyRunsTheFallbackAndSucceeds", "pictures.docx", kMediaOnlyPackage,
                     Input::Written, Word::GivesNothing, kPackageFileFormat, true, true, 2, true,
                     "",
                     QStringList{"Media", "Media/image1.png", "pictures", "pictures/Image0.Png"}},
        DispatchCase{"FallbackPicturesAloneFailAndAreRemoved", "carved.docx", kPictureInFiller,
                     Input::Written, Word::GivesNothing, kPackageFileFormat, true, true, 2, false,
                     "", std::nullopt},
        DispatchCase{"CompoundPicturesAloneSucceed", "carved.doc", kPictureInFiller, Input::Written,
                     Word::GivesNothing, kCompoundFileFormat, false, true, 2, true, "",
                     QStringList{"pictures", "pictures/Image0.Png"}},
        // The carving removes its own empty picture folder, but not one that holds a folder.
        DispatchCase{"EmptyPictureFolderAloneIsRemoved", "plain.doc", Filler(2000), Input::Written,
                     Word::GivesNothing, kCompoundFileFormat, false, true, 0, false,
                     "pictures/empty/", std::nullopt}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.label; });

// The controls of one dispatch into a folder that exists beforehand, as the batch makes it.
struct DispatchRun {
    bool operator()(const QString& input, const QString& folder) {
        CPathCreator().CreatePath(folder);
        return RepairOneFile(input, &progress, &status, folder, packageInputs, &watcher,
                             &converter);
    }
    platform::RecordingProgressBar progress;
    platform::RecordingStatusText status;
    platform::CAxImage converter;
    CountingWatcher watcher;
    QStringList packageInputs;
};

// A text of blanks is still written when its document carries salvaged pictures: that document
// holds them all in one place, and the input's outputs stay what they were.
TEST(DispatcherResults, ABlankTextStillMakesADocumentThatCarriesThePictures) {
    const QByteArray blankPackage =
        test::BuildZip({{"[Content_Types].xml", "<Types/>", true},
                        {"word/document.xml",
                         "<w:document><w:body><w:p><w:r><w:t>  </w:t></w:r></w:p></w:body>"
                         "</w:document>",
                         true},
                        {"word/media/image1.png", PngPicture(), false}});
    struct Case {
        const char* path;
        QByteArray bytes;
        QStringList tree;
        int picturesAdded; // each text document carries every picture
    };
    const QByteArray zeros(4096, '\0');
    for (const Case& c :
         {Case{"scan.doc",
               zeros + PngPicture() + zeros,
               {"pictures", "pictures/Image0.Png", "scan.doc_TEXT(2).docx", "scan.doc_TEXT.docx"},
               2},
          Case{
              "scan.docx", blankPackage, {"Media", "Media/image1.png", "scan.docx_TEXT.doc"}, 1}}) {
        SCOPED_TRACE(c.path);
        test::ScopedTempRoot temp;
        FakeWordServer fake;
        fake.nullAt("Documents", 19);
        const QString input = temp.root() + QStringLiteral("/") + QString::fromLatin1(c.path);
        ASSERT_TRUE(test::WriteFile(input, c.bytes));
        const QString folder = temp.root() + QStringLiteral("/out/in/");
        DispatchRun run;

        EXPECT_TRUE(run(input, folder));
        EXPECT_EQ(test::ListTree(folder), c.tree);
        EXPECT_EQ(fake.count(QStringLiteral("InlineShapes"), 100), c.picturesAdded);
    }
}

// Text in a package that no entry accounts for is salvaged by the raw text reading, where the
// package route gives nothing: text appended after the package, or a part whose local header was
// lost, so that its stored markup stands in the input as plain text.
TEST(DispatcherResults, TextThatThePackageDoesNotExplainIsStillSalvaged) {
    QByteArray notes;
    for (int i = 0; i < 30; ++i)
        notes += "Minutes of the meeting: the roof is to be mended before the winter. ";
    std::vector<test::ZipEntry> storedDocument = ReportEntries(false);
    storedDocument[2].deflated = false;
    // Without the package's directory, which would state the part and have it salvaged.
    QByteArray storedHeaderLost = test::BuildZip(storedDocument, false);
    storedHeaderLost.replace(storedHeaderLost.indexOf("word/document.xml") - 30, 30,
                             QByteArray(30, '\0'));
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray words;
    };
    for (const Case& c :
         {Case{"text appended", GarbledDocumentPart() + notes, "roof is to be mended"},
          Case{"stored document part without its header", storedHeaderLost,
               "as the board agreed it in March"}}) {
        SCOPED_TRACE(c.name);
        test::ScopedTempRoot temp;
        FakeWordServer fake;
        fake.nullAt("Documents", 19);
        const QString input = temp.root() + QStringLiteral("/notes.docx");
        ASSERT_TRUE(test::WriteFile(input, c.bytes));
        const QString folder = temp.root() + QStringLiteral("/out/notes.docx/");
        DispatchRun run;

        EXPECT_TRUE(run(input, folder));
        EXPECT_TRUE(run.status.history().contains(QStringLiteral("Done")));
        EXPECT_TRUE(
            fake.insertedTexts().join(QLatin1Char(' ')).contains(QString::fromLatin1(c.words)))
            << fake.insertedTexts().join(QLatin1Char('|')).toStdString();
    }
}

// A document without body text whose stored picture lost its local header: the raw text reading
// of the fallback never reads the picture's bytes (nor its name) as text. Where the package's
// directory states the picture it is salvaged; elsewhere only the carving finds it.
TEST(DispatcherResults, APictureWhoseHeaderWasLostIsNeverText) {
    const QByteArray pictures[] = {PngPicture(), test::PictureBytes("JPEG", 24, 16, Qt::darkRed)};
    for (const QByteArray& picture : pictures) {
        for (const bool zeroed : {true, false}) {
            for (const bool directory : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << picture.left(4).toHex().constData()
                             << (zeroed ? " header zeroed" : " signature flipped")
                             << (directory ? ", directory" : ", no directory"));
                const QByteArray package = test::PictureHeaderLost(picture, zeroed, directory);
                test::ScopedTempRoot temp;
                FakeWordServer fake;
                fake.nullAt("Documents", 19);
                const QString input = temp.root() + QStringLiteral("/photo.docx");
                ASSERT_TRUE(test::WriteFile(input, package));
                const QString folder = temp.root() + QStringLiteral("/out/photo.docx/");
                DispatchRun run;

                // Without the directory only the picture that the carving finds may be a result.
                const bool done = run(input, folder);
                // No text document holds a character: a text of blanks at most carries the
                // salvaged picture.
                EXPECT_TRUE(fake.insertedTexts().join(QString()).trimmed().isEmpty())
                    << fake.insertedTexts().join(QLatin1Char('|')).toStdString();
                if (directory) {
                    EXPECT_TRUE(done);
                    EXPECT_EQ(test::ReadFile(folder + "Media/image1.png"), picture);
                } else if (done) {
                    EXPECT_TRUE(QFileInfo::exists(folder + "pictures"));
                }
            }
        }
    }
}

// An input that its user may not write (mode 444, a read-only mount) shows its bytes to the sniff
// all the same: each takes the route of its bytes, whatever its name says, and stays unchanged.
TEST(DispatcherReadOnly, ReadOnlyInputTakesTheRouteOfItsBytes) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: mode 444 does not refuse root an open for writing, so "
                        "the case would show nothing";
    struct Case {
        const char* name;
        QByteArray bytes;
        int format;
    } cases[] = {{"zip.doc", kZipHead + Filler(600), kPackageFileFormat},
                 {"compound.docx", kCompoundHead + Filler(600), kCompoundFileFormat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedTempRoot temp;
        FakeWordServer fake;
        const QString input = temp.root() + QLatin1Char('/') + QString::fromLatin1(c.name);
        ASSERT_TRUE(test::WriteFile(input, c.bytes));
        ASSERT_TRUE(QFile::setPermissions(input, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));
        const QString folder = temp.root() + QStringLiteral("/out/") + c.name + QLatin1Char('/');
        DispatchRun run;

        EXPECT_EQ(DetectPackageFormat(input), c.format);
        run(input, folder);
        EXPECT_EQ(run.packageInputs.contains(input), c.format == kPackageFileFormat);
        EXPECT_EQ(test::ReadFile(input), c.bytes);
    }
}

// A status text whose update fails the way a write to a full disk fails: by an exception that
// no step on the way handles.
class FailingStatusText : public platform::RecordingStatusText {
public:
    explicit FailingStatusText(QString failOn) : m_failOn(std::move(failOn)) {}
    void setText(const QString& text) override {
        if (text.startsWith(m_failOn))
            throw std::runtime_error("No space left on device");
        RecordingStatusText::setText(text);
    }

private:
    QString m_failOn;
};

TEST(DispatcherErrors, AnUnhandledErrorFailsTheInputAndKeepsOnlyAFolderThatHoldsSomething) {
    struct Case {
        const char* failOn;
        bool folderKept;
    };
    // Before anything was written, and after the picture carving stored its picture.
    for (const Case& c : {Case{"Extracting images", false}, Case{"Extracting Text", true}}) {
        SCOPED_TRACE(c.failOn);
        test::ScopedTempRoot temp;
        FakeWordServer fake;
        const QString input = temp.root() + QStringLiteral("/carved.doc");
        ASSERT_TRUE(test::WriteFile(input, kPictureInFiller));
        const QString folder = temp.root() + QStringLiteral("/out/carved.doc/");
        CPathCreator().CreatePath(folder);
        platform::RecordingProgressBar progress;
        FailingStatusText status{QString::fromLatin1(c.failOn)};
        platform::CAxImage converter;
        CountingWatcher watcher;
        QStringList packageInputs;

        EXPECT_FALSE(
            RepairOneFile(input, &progress, &status, folder, packageInputs, &watcher, &converter));
        EXPECT_FALSE(watcher.active);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("pictures/Image0.Png")), c.folderKept);
        EXPECT_EQ(QFileInfo::exists(folder), c.folderKept);
    }
}

// A pipe, a device or a socket is never opened: reading one could wait for good and hold up the
// batch. The input fails at once, no route runs, and its output folder goes.
TEST(DispatcherErrors, AnInputThatIsNoRegularFileFailsUnopened) {
    test::ScopedTempRoot temp;
    FakeWordServer fake;
    const QString pipePath = temp.root() + QStringLiteral("/pipe.doc");
    test::WatchedPipe pipe(pipePath);
    ASSERT_TRUE(pipe.created());
    const QString pipeLink = temp.root() + QStringLiteral("/link.docx");
    ASSERT_TRUE(QFile::link(pipePath, pipeLink));
    const QString socketPath = temp.root() + QStringLiteral("/socket.doc");
    test::SocketAt socket(socketPath);
    ASSERT_TRUE(socket.bound());
    for (const QString& input : {pipePath, pipeLink, socketPath, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(input.toStdString());
        const QString folder = temp.root() + QStringLiteral("/out/in/");
        DispatchRun run;

        EXPECT_FALSE(run(input, folder));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_TRUE(run.packageInputs.isEmpty());
        EXPECT_TRUE(run.status.history().isEmpty());
        EXPECT_EQ(run.watcher.starts, 0);
    }
    EXPECT_FALSE(pipe.openedForReading());
}

} // namespace
} // namespace mendora
