// The office component standing in for Word's automation server, against the installed
// LibreOffice. Every test ends the instances it started and checks that none of their processes
// and no lock file is left.

#include "platform/Automation.h"
#include "tests/integration/OfficeProcesses.h"
#include "tests/integration/SmallFileSystem.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace mendora::platform;
using namespace mendora::test;

namespace {

// Word's dispatch ids.
constexpr int kDocuments = 6, kSelection = 5, kVersion = 24, kVisible = 23, kQuit = 1105;
// Each id only has meaning on the object it is invoked on in these tests. kSelection is read from
// the application and kFont from a range, though both are 5.
constexpr int kOpen = 19, kAdd = 14;
constexpr int kSaveAs = 376, kClose = 1105, kInlineShapes = 68;
constexpr int kText = 0, kStart = 3, kInsertFile = 123, kRange = 400;
constexpr int kFont = 5, kName = 142, kAddPicture = 100;

using EntryPoint = bool (*)(AutomationServerFactory*, std::shared_ptr<OfficeProcessControl>*);

// The module stays loaded for the whole program: its UNO runtime lives as long as the process.
EntryPoint officeEntryPoint(QString* why) {
#ifdef MENDORA_OFFICE_MODULE_PATH
    // A function-local static, so the library is opened once per process, on the first call, and
    // never closed. RTLD_LOCAL keeps its symbols from resolving later loads.
    static void* module = dlopen(MENDORA_OFFICE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *why = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    // The entry is looked up by name. A null from dlsym becomes a null EntryPoint, which SetUp
    // treats as unloadable and skips.
    return reinterpret_cast<EntryPoint>(dlsym(module, "mendora_office_server"));
#else
    *why = QStringLiteral("the office module was not built (no LibreOffice SDK)");
    // Without the build-time module path, every test skips rather than fails.
    return nullptr;
#endif
}

// Optional parameters are filled with Missing placeholders so the server receives every positional
// argument. Callers overwrite only the slots they mean to set.
std::vector<Variant> missing(std::size_t count) {
    return std::vector<Variant>(count, Variant::Missing());
}

// Any non-object Variant, such as an empty result, yields null, so callers can check the result
// with ASSERT_TRUE instead of reading a member that is not set.
std::shared_ptr<AutomationObject> object(const Variant& v) {
    return v.type == Variant::Type::Object ? v.object : nullptr;
}

// A property read with no arguments. A failing read surfaces as an AutomationFailure thrown from
// invoke, which several tests expect.
Variant get(const std::shared_ptr<AutomationObject>& o, int id) {
    return o->invoke(id, InvokeKind::PropertyGet, {});
}

// Sixteen positional arguments for Documents.Open, with the file name in slot 0. Slots 9, 12 and
// 14 are set to true and the rest stay Missing. OpenRaisesForFilesThatAreNoWordDocument overwrites
// slot 12 per case with its openAndRepair flag.
std::vector<Variant> openArguments(const QString& path) {
    std::vector<Variant> args = missing(16);
    args[0] = Variant::String(path);
    args[9] = Variant::Bool(true);
    args[12] = Variant::Bool(true);
    args[14] = Variant::Bool(true);
    return args;
}

// Only the target name is given. The tests check the resulting format by its leading bytes rather
// than by the extension: report_TEXT.doc comes out as a PK package, while an RTF letter saved as
// .doc stays RTF.
std::vector<Variant> saveAsArguments(const QString& path) {
    std::vector<Variant> args = missing(16);
    args[0] = Variant::String(path);
    return args;
}

// Five positional arguments for InsertFile, with only the file name in slot 0 set.
std::vector<Variant> insertFileArguments(const QString& path) {
    std::vector<Variant> args = missing(5);
    args[0] = Variant::String(path);
    return args;
}

// Slot 0 is a typed 16-bit zero and the other two stay Missing. Every caller has already run
// SaveAs on the document before closing it.
std::vector<Variant> closeArguments() {
    std::vector<Variant> args = missing(3);
    args[0] = Variant::Int16(0);
    return args;
}

// Lists the package's entry names with the external unzip tool, where -Z1 prints one name per
// line. The exit status is not checked: if unzip cannot run, the list is empty and the media count
// below comes out 0.
QStringList packageEntries(const QString& package) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), package});
    // Waits up to 30 seconds, then reads whatever standard output is there.
    unzip.waitForFinished(30000);
    return QString::fromUtf8(unzip.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Signature bytes that a compound file starts with, compared against the start of a document saved
// as .doc.
const QByteArray kCompoundFileMagic = QByteArray::fromHex("D0CF11E0A1B11AE1");

// Each test gets a fresh fixture. It loads the office module, receives the factory and process
// control from the module's entry point, and redirects TMPDIR into its own temporary folder.
// TearDown then checks for leftovers.
class OfficeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When soffice is absent the test skips, not fails. GTEST_SKIP returns from SetUp, so
        // m_control stays null and TearDown skips the terminate call.
        if (OfficeProgram().isEmpty()) {
            GTEST_SKIP() << "LibreOffice is not installed (no soffice)";
        }
        QString why;
        const EntryPoint entry = officeEntryPoint(&why);
        if (!entry) {
            GTEST_SKIP() << "office module not loadable: " << why.toStdString();
        }
        // The entry point fills both the factory and the shared control. A false return fails the
        // test before any instance starts.
        ASSERT_TRUE(entry(&m_factory, &m_control));
        ASSERT_TRUE(m_dir.isValid());
        // The instances' profiles go to the private temporary folder under TMPDIR: here, so
        // that what they leave can be seen.
        m_savedTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }

    // The order matters. Instances are terminated first, then both references to the server are
    // dropped so it can end its kept and spare processes. Only then are processes, lock files and
    // profiles checked.
    void TearDown() override {
        if (m_control)
            m_control->terminateStartedInstances();
        // The spare started ahead of time ends with the server.
        m_factory = nullptr;
        m_control.reset();
        // Checked only after both references are gone, so a process kept for reuse counts as left
        // behind only if ending the server did not end it.
        EXPECT_TRUE(LiveOfficeProcesses().empty()) << "office processes left behind";
        if (m_dir.isValid()) {
            EXPECT_TRUE(OfficeLockFiles(m_dir.path()).isEmpty()) << "lock file beside a document";
            // Profiles sit in a per-user folder under the redirected TMPDIR, named after the
            // effective uid (e.g. <dir>/mendora-1000). Any office-* directory left in it is a
            // leftover profile.
            const QDir temp(m_dir.path() + QStringLiteral("/mendora-%1").arg(geteuid()));
            EXPECT_TRUE(temp.entryList({QStringLiteral("office-*")}, QDir::Dirs).isEmpty())
                << "office profile left behind";
        }
        // qgetenv gives a null array when TMPDIR was unset, so it is unset again rather than set
        // to an empty value.
        if (m_savedTmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmpdir);
    }

    // Uses EXPECT, because ASSERT cannot be used in a function that returns a value. Callers
    // ASSERT on the result themselves.
    std::shared_ptr<AutomationObject> createApplication() {
        auto app = m_factory();
        EXPECT_TRUE(app) << "the office did not start";
        return app;
    }

    // The process groups that the server reports as its own, oldest first.
    std::vector<pid_t> ownedGroups() const {
        std::vector<pid_t> groups;
        // Narrows the server's 64-bit ids to pid_t.
        for (std::int64_t group : m_control->ownedProcessGroups())
            groups.push_back(static_cast<pid_t>(group));
        // Sorted so that tests can compare the result element by element with LiveOfficeGroups.
        std::sort(groups.begin(), groups.end());
        return groups;
    }

    // Documents.Add on a thread of its own; true when the call failed.
    static std::future<bool> failsInBackground(std::shared_ptr<AutomationObject> documents) {
        // std::launch::async forces a real thread, so the test thread can keep polling or
        // signalling the office while the call blocks. The lambda holds its own copy of the shared
        // pointer.
        return std::async(std::launch::async, [documents] {
            try {
                documents->invoke(kAdd, InvokeKind::Method, missing(4));
                return false;
            } catch (const AutomationFailure&) {
                // Only AutomationFailure counts as failing. Any other exception is rethrown from
                // future::get.
                return true;
            }
        });
    }

    // A new document in the application with text typed into it, saved at target.
    std::shared_ptr<AutomationObject> typedDocument(const std::shared_ptr<AutomationObject>& app,
                                                    const QString& text, const QString& target) {
        auto documents = object(get(app, kDocuments));
        auto document = object(documents->invoke(kAdd, InvokeKind::Method, missing(4)));
        EXPECT_TRUE(document);
        auto selection = object(get(app, kSelection));
        EXPECT_TRUE(selection);
        if (!document || !selection)
            return nullptr;
        // The text is put through the application's selection, which after Add acts on the new
        // document.
        selection->invoke(kText, InvokeKind::PropertyPut, {Variant::String(text)});
        // Saved before returning, so callers can read the file after quitting the application. The
        // document itself is left open.
        document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target));
        return document;
    }

    // A new document in a new application, and the application's selection.
    struct NewDocument {
        std::shared_ptr<AutomationObject> app, document, selection;
    };
    // If the office did not start, this returns early with app null. The callers' assertion on
    // document and selection then fails, since both are null too.
    NewDocument newDocument() {
        NewDocument result;
        result.app = createApplication();
        if (!result.app)
            return result;
        auto documents = object(get(result.app, kDocuments));
        result.document = object(documents->invoke(kAdd, InvokeKind::Method, missing(4)));
        result.selection = object(get(result.app, kSelection));
        EXPECT_TRUE(result.document && result.selection);
        return result;
    }

    // A file written with bytes and opened in the application.
    std::shared_ptr<AutomationObject> openedFile(const std::shared_ptr<AutomationObject>& app,
                                                 const QString& name, const QByteArray& bytes) {
        // Writes the bytes into the test folder and opens them with openArguments, so the same
        // open flags apply as in the other tests.
        const QString input = m_dir.file(name);
        EXPECT_TRUE(WriteFile(input, bytes));
        auto documents = object(get(app, kDocuments));
        auto document = object(documents->invoke(kOpen, InvokeKind::Method, openArguments(input)));
        EXPECT_TRUE(document);
        return document;
    }

    // A letter in RTF opened in the application.
    std::shared_ptr<AutomationObject> openedLetter(const std::shared_ptr<AutomationObject>& app) {
        // RTF content under a .doc name. SaveAsWithoutFormatKeepsRichText relies on the content,
        // not the extension, deciding the saved format.
        return openedFile(app, QStringLiteral("letter.doc"),
                          "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear reader\\par}");
    }

    // Lets the office write a document from text: a new document saved in the format the
    // extension names, through its own command-line conversion.
    QString convertedDocument(const QString& text, const QString& format) {
        // The conversion runs in its own seeded profile inside a separate TempDir, apart from the
        // server's instances, with a limit of 120000 ms.
        const QString source = m_dir.file(QStringLiteral("fixture.txt"));
        // The fixture text is plain ASCII, so Latin-1 writes it byte for byte.
        EXPECT_TRUE(WriteFile(source, text.toLatin1()));
        TempDir profile;
        SeedProfile(profile.path());
        QByteArray output;
        EXPECT_TRUE(
            ConvertWithOffice(profile.path(), format, {source}, m_dir.path(), 120000, &output));
        // The text source is removed, so only the converted file stays beside the test's own
        // files.
        QFile::remove(source);
        // The output keeps the source's base name: fixture.txt converted to docx becomes
        // fixture.docx in the same folder.
        const QString result = m_dir.file(QStringLiteral("fixture.") + format);
        EXPECT_TRUE(QFileInfo::exists(result)) << output.toStdString();
        return result;
    }

    // Starts one application instance per call. It is set to null in TearDown and in some tests to
    // release the server.
    AutomationServerFactory m_factory;
    // Shared with the module. Gives the tests terminate, the ending of overdue instances, and the
    // owned-group query.
    std::shared_ptr<OfficeProcessControl> m_control;
    // Per-test folder. It also becomes the instances' TMPDIR.
    TempDir m_dir;
    // TMPDIR as it was before SetUp; null when it was unset.
    QByteArray m_savedTmpdir;
};

// repeated runs before arg, and arg fills every %1. The result is 40 identical lines of 31
// characters, 1240 characters in all, each reading "Quarterly salvage report alpha".
const QString kFixtureText =
    QStringLiteral("Quarterly salvage report %1\n").repeated(40).arg(QStringLiteral("alpha"));

TEST_F(OfficeServerTest, StartsAndReportsAVersionOfWord2007OrLater) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    app->invoke(kVisible, InvokeKind::PropertyPut, {Variant::Bool(false)});
    const Variant version = get(app, kVersion);
    ASSERT_EQ(version.type, Variant::Type::String);
    EXPECT_FALSE(version.text.isEmpty());
    // Version strings of Word releases before 2007. Any other string passes, so the server's
    // version only has to avoid these.
    const QStringList before2007 = {"1.0", "1.1", "1.1a", "2.0",  "6.0", "7.0",
                                    "8.0", "8.5", "9.0",  "10.0", "11.0"};
    EXPECT_FALSE(before2007.contains(version.text)) << version.text.toStdString();
    const std::vector<pid_t> groups = LiveOfficeGroups();
    // With default settings, one instance runs in exactly one office process group and nothing is
    // started ahead.
    ASSERT_EQ(groups.size(), 1u);

    app->invoke(kQuit, InvokeKind::Method, missing(3));
    // The instance is gone; its process is kept for the next one.
    EXPECT_THROW(get(app, kVersion), AutomationFailure);
    EXPECT_TRUE(OfficeGroupRuns(groups.front()));
    // The kept process still belongs to the server, so TearDown's terminate and release are what
    // must end it.
    EXPECT_EQ(ownedGroups(), groups);
}

TEST_F(OfficeServerTest, RepairsAPackageWhoseCentralDirectoryIsCutOff) {
    const QString original = convertedDocument(kFixtureText, QStringLiteral("docx"));
    QByteArray bytes = ReadFile(original);
    // The first central-directory header marks where the directory starts. Truncating there keeps
    // only the local entries: a 9000-byte package whose directory starts at 8600 keeps 8600 bytes.
    const qsizetype directory = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Must be above 0, since offset 0 holds a local entry header rather than the directory.
    ASSERT_GT(directory, 0);
    bytes.truncate(directory);
    const QString damaged = m_dir.file(QStringLiteral("damaged.docx"));
    ASSERT_TRUE(WriteFile(damaged, bytes));

    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    ASSERT_TRUE(documents);
    auto document = object(documents->invoke(kOpen, InvokeKind::Method, openArguments(damaged)));
    ASSERT_TRUE(document);
    const QString saved = m_dir.file(QStringLiteral("saved.docx"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(saved));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));

    EXPECT_TRUE(ReadFile(saved).startsWith("PK"));
    // The repaired text must reach the main part of the saved package.
    EXPECT_TRUE(ReadPackageEntry(saved, QStringLiteral("word/document.xml"))
                    .contains("Quarterly salvage report alpha"));
    EXPECT_EQ(ReadFile(damaged), bytes) << "the input was written";
}

TEST_F(OfficeServerTest, OpensACompoundDocumentWithAZeroedKilobyteAndSavesItAsDoc) {
    const QString original = convertedDocument(kFixtureText, QStringLiteral("doc"));
    QByteArray bytes = ReadFile(original);
    // Must exceed 4096 bytes so that the zeroed kilobyte lies inside the file, clear of its start.
    ASSERT_GT(bytes.size(), 4096);
    const qsizetype middle = bytes.size() / 2;
    // Overwrites 1024 bytes centred on the middle. For a 20480-byte file the middle is 10240, so
    // bytes 9728 to 10751 become zero.
    bytes.replace(middle - 512, 1024, QByteArray(1024, '\0'));
    const QString damaged = m_dir.file(QStringLiteral("damaged.doc"));
    ASSERT_TRUE(WriteFile(damaged, bytes));

    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    auto document = object(documents->invoke(kOpen, InvokeKind::Method, openArguments(damaged)));
    ASSERT_TRUE(document);
    const QString saved = m_dir.file(QStringLiteral("saved.doc"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(saved));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));

    const QByteArray result = ReadFile(saved);
    EXPECT_TRUE(result.startsWith(kCompoundFileMagic));
    const QString text = QStringLiteral("Quarterly salvage report alpha");
    // Searches for the QString's raw 16-bit code units in host byte order. The check passes only
    // if the saved file holds the words in that 16-bit form.
    EXPECT_TRUE(
        result.contains(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
        << "the saved document holds the text";
}

TEST_F(OfficeServerTest, SaveAsWithoutFormatKeepsRichText) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto document = openedLetter(app);
    ASSERT_TRUE(document);
    const QString saved = m_dir.file(QStringLiteral("saved.doc"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(saved));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    const QByteArray result = ReadFile(saved);
    // No format was given and the input was RTF, so the result still starts with the RTF header
    // even though the name ends in .doc.
    EXPECT_TRUE(result.startsWith("{\\rtf"));
    EXPECT_TRUE(result.contains("Dear reader"));
}

TEST_F(OfficeServerTest, ADocumentWhoseTextIsNoValidUtf16OpensAndSavesAndTheOfficeLivesOn) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    // A lone surrogate amid the words, as damaged files give: such a string cannot cross the
    // bridge, so asking whether the document holds anything must not ask for its text.
    auto document = openedFile(app, QStringLiteral("damaged-text.doc"),
                               "{\\rtf1\\ansi\\uc1{\\fonttbl{\\f0 Arial;}}\\f0 Dear "
                               "\\u-10240? reader\\par}");
    ASSERT_TRUE(document);
    const QString saved = m_dir.file(QStringLiteral("saved.doc"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(saved));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    // Read after Close, to show the instance survived saving the bad text.
    EXPECT_EQ(get(app, kVersion).type, Variant::Type::String) << "the instance still answers";
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    const QByteArray result = ReadFile(saved);
    // Checked as bytes: only the ASCII words around the bad character are required, not the
    // character itself.
    EXPECT_TRUE(result.contains("Dear")) << "the saved document holds the words";
    EXPECT_TRUE(result.contains("reader"));
}

TEST_F(OfficeServerTest, SaveAsIntoAFullFolderRaisesAtOnceAndLeavesNothing) {
    const QString full = m_dir.file(QStringLiteral("full"));
    // A 64 KiB file system mounted at full. If mounted() is false, mounting needed root, and the
    // test skips.
    SmallFileSystem fileSystem(full, 64 * 1024);
    if (!fileSystem.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    // Fills the file system to zero free bytes with a file named filler, the only name the check
    // below allows.
    ASSERT_TRUE(fileSystem.leaveRoom(0));
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto document = openedLetter(app);
    ASSERT_TRUE(document);
    const QString target = full + QStringLiteral("/letter.doc");
    EXPECT_THROW(document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target)),
                 AutomationFailure);
    // Only the filler may remain. The failed save must leave no partial letter.doc and no hidden
    // temporary or lock file.
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    // The document is still there to be saved where there is room, whole.
    const QString saved = m_dir.file(QStringLiteral("saved.doc"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(saved));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    EXPECT_TRUE(ReadFile(saved).contains("Dear reader"));
}

TEST_F(OfficeServerTest, OpenRaisesForFilesThatAreNoWordDocument) {
    QByteArray noise;
    // A fixed seed gives the same noise on every run, so a failing case can be repeated.
    std::srand(7);
    for (int i = 0; i < 8192; ++i)
        noise.append(static_cast<char>(std::rand() & 0xFF));
    const struct {
        const char* name;
        QByteArray bytes;
        // Written into slot 12 of the Open arguments for that case.
        bool openAndRepair;
    } cases[] = {
        {"noise.doc", noise, true},
        {"plain-text.doc", "Only text, no document.\r\n", true},
        {"cut-package.docx", QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z'), true},
        {"noise-without-repair.doc", noise, false},
        {"empty.docx", QByteArray(), true},
        // Loads, but as nothing but paragraph ends: Word would not have read a document there.
        {"blank-paragraphs.doc", "{\\rtf1\\ansi \\par \\par\t\\par}", true},
    };
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    ASSERT_TRUE(documents);
    // Every case must raise, and must leave its input exactly as written, including the empty
    // file.
    for (const auto& c : cases) {
        const QString input = m_dir.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(input, c.bytes));
        std::vector<Variant> args = openArguments(input);
        args[12] = Variant::Bool(c.openAndRepair);
        EXPECT_THROW(documents->invoke(kOpen, InvokeKind::Method, args), AutomationFailure)
            << c.name;
        EXPECT_EQ(ReadFile(input), c.bytes) << c.name << ": the input was written";
    }
    // A path that does not exist raises as well, and the final count below shows it was not
    // created.
    EXPECT_THROW(documents->invoke(kOpen, InvokeKind::Method,
                                   openArguments(m_dir.file(QStringLiteral("absent.doc")))),
                 AutomationFailure);
    // No document came of it: the selection has nothing to act on, and nothing was saved.
    EXPECT_THROW(get(app, kSelection), AutomationFailure);
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    // Exactly the six case files remain: absent.doc was not created, and no hidden lock or
    // temporary file stayed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
              static_cast<int>(std::size(cases)));
}

TEST_F(OfficeServerTest, SelectionTextStandsInWhenInsertFileFails) {
    const NewDocument created = newDocument();
    ASSERT_TRUE(created.document && created.selection);
    // The structured binding names the three members of created by reference.
    const auto& [app, document, selection] = created;
    // An InsertFile of a missing file raises, but the document and selection stay usable, as the
    // Text put below shows.
    EXPECT_THROW(selection->invoke(kInsertFile, InvokeKind::Method,
                                   insertFileArguments(m_dir.file(QStringLiteral("gone.txt")))),
                 AutomationFailure);
    // The \r\n becomes a paragraph break, checked below by the paragraph that closes after
    // "Recovered words".
    selection->invoke(kText, InvokeKind::PropertyPut,
                      {Variant::String(QStringLiteral("Recovered words\r\nNext paragraph"))});
    // An id the server does not know raises instead of being silently ignored.
    EXPECT_THROW(selection->invoke(9999, InvokeKind::Method, {}), AutomationFailure);

    const QString target = m_dir.file(QStringLiteral("text.docx"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    EXPECT_THROW(document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target)),
                 AutomationFailure)
        << "a closed document is gone";
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    const QByteArray body = ReadPackageEntry(target, QStringLiteral("word/document.xml"));
    // The first paragraph must end right after its run, followed by a new paragraph.
    EXPECT_TRUE(body.contains("<w:t>Recovered words</w:t></w:r></w:p><w:p>")) << body.toStdString();
    EXPECT_TRUE(body.contains("Next paragraph"));
}

// The file takes the place of the selected text, and what comes next follows the file's text.
TEST_F(OfficeServerTest, InsertFileReplacesTheSelectionAndLeavesTheInsertionPointAfterIt) {
    const QString text = m_dir.file(QStringLiteral("text.txt"));
    // The \r\n splits the file into two paragraphs.
    ASSERT_TRUE(WriteFile(text, "First inserted line\r\nSecond inserted line"));
    const NewDocument created = newDocument();
    ASSERT_TRUE(created.document && created.selection);
    const auto& [app, document, selection] = created;
    selection->invoke(kText, InvokeKind::PropertyPut,
                      {Variant::String(QStringLiteral("Placeholder"))});
    // The selection reaches from the start of the document to the end of what was typed.
    selection->invoke(kStart, InvokeKind::PropertyPut, {Variant::Int32(0)});
    // Replaces the selected "Placeholder" with the file's two lines.
    selection->invoke(kInsertFile, InvokeKind::Method, insertFileArguments(text));
    selection->invoke(kText, InvokeKind::PropertyPut,
                      {Variant::String(QStringLiteral("Typed after the file"))});

    const QString target = m_dir.file(QStringLiteral("text.docx"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));
    const QByteArray body = ReadPackageEntry(target, QStringLiteral("word/document.xml"));
    // The placeholder must be gone entirely, not kept before or after the inserted text.
    EXPECT_FALSE(body.contains("Placeholder")) << body.toStdString();
    EXPECT_TRUE(body.contains("<w:t>First inserted line</w:t></w:r></w:p><w:p>"));
    const qsizetype second = body.indexOf("Second inserted line");
    const qsizetype typed = body.indexOf("Typed after the file");
    ASSERT_GE(second, 0);
    EXPECT_GT(typed, second);
    // Takes the slice from the second line's offset to the typed text's offset (e.g. 120 to 160).
    // It must contain no paragraph end.
    EXPECT_FALSE(body.mid(second, typed - second).contains("</w:p>"))
        << "the typed text goes on in the file's last paragraph";
}

TEST_F(OfficeServerTest, BuildsATextDocumentWithPicturesInTimesNewRoman) {
    const QString text = m_dir.file(QStringLiteral("text.txt"));
    // \xE9 is é in Latin-1. The document is expected to hold its UTF-8 form, so the text file is
    // read as an 8-bit encoding.
    ASSERT_TRUE(WriteFile(text, "First line of the caf\xE9 text\r\nSecond line\r\n"));
    QStringList pictures;
    // Two solid 40×30 PNGs, named picture0 and picture1 after the list's size before each append.
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        pictures << m_dir.file(QStringLiteral("picture%1.png").arg(pictures.size()));
        ASSERT_TRUE(image.save(pictures.last()));
    }

    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    auto document = object(documents->invoke(kAdd, InvokeKind::Method, missing(4)));
    ASSERT_TRUE(document);
    auto shapes = object(get(document, kInlineShapes));
    ASSERT_TRUE(shapes);
    for (const QString& picture : pictures) {
        // AddPicture takes the file name followed by three Missing optional arguments.
        std::vector<Variant> args = {Variant::String(picture)};
        const auto rest = missing(3);
        args.insert(args.end(), rest.begin(), rest.end());
        shapes->invoke(kAddPicture, InvokeKind::Method, args);
    }
    auto selection = object(get(app, kSelection));
    ASSERT_TRUE(selection);
    selection->invoke(kInsertFile, InvokeKind::Method,
                      insertFileArguments(m_dir.path() + "//text.txt"));
    // With Start at 1, the Range read next begins at the second character of the document, and its
    // font is set to Times New Roman.
    selection->invoke(kStart, InvokeKind::PropertyPut, {Variant::Int32(1)});
    auto range = object(get(selection, kRange));
    ASSERT_TRUE(range);
    auto font = object(get(range, kFont));
    ASSERT_TRUE(font);
    font->invoke(kName, InvokeKind::PropertyPut, {Variant::String("Times New Roman")});

    const QString target = m_dir.file(QStringLiteral("report_TEXT.doc"));
    document->invoke(kSaveAs, InvokeKind::Method, saveAsArguments(target));
    document->invoke(kClose, InvokeKind::Method, closeArguments());
    app->invoke(kQuit, InvokeKind::Method, missing(3));

    // The .doc name does not decide the format here: the server writes a PK package.
    ASSERT_TRUE(ReadFile(target).startsWith("PK")) << "saved as Office Open XML";
    const QByteArray body = ReadPackageEntry(target, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(body.contains("First line of the caf\xC3\xA9 text")) << body.toStdString();
    EXPECT_TRUE(body.contains("Second line"));
    EXPECT_TRUE(body.contains("Times New Roman"));
    int media = 0;
    for (const QString& entry : packageEntries(target))
        media += entry.startsWith(QStringLiteral("word/media/")) ? 1 : 0;
    // One media entry for each picture added: two in all.
    EXPECT_EQ(media, 2);
}

TEST_F(OfficeServerTest, RefusesAFileThatIsNoPicture) {
    // A mixed-case picture extension on 300 bytes of 'x'. The name suggests a picture, but the
    // content is not one.
    const QString notPicture = m_dir.file(QStringLiteral("Image0.Png"));
    ASSERT_TRUE(WriteFile(notPicture, QByteArray(300, 'x')));
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    auto document = object(documents->invoke(kAdd, InvokeKind::Method, missing(4)));
    ASSERT_TRUE(document);
    auto shapes = object(get(document, kInlineShapes));
    std::vector<Variant> args = {Variant::String(notPicture)};
    const auto rest = missing(3);
    args.insert(args.end(), rest.begin(), rest.end());
    EXPECT_THROW(shapes->invoke(kAddPicture, InvokeKind::Method, args), AutomationFailure);
}

TEST_F(OfficeServerTest, EndsAnInstanceWhoseCallOutlivesTheDeadline) {
    // A 1500 ms call deadline, set before the instance starts and unset only after the overdue
    // call has ended.
    qputenv("MENDORA_OFFICE_CALL_DEADLINE_MS", "1500");
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    ASSERT_TRUE(documents);
    // Started before any spare, so its group id is the smallest.
    const std::vector<pid_t> groups = LiveOfficeGroups();
    ASSERT_FALSE(groups.empty());
    const pid_t group = groups.front();
    // A negative pid signals the whole process group. SIGSTOP freezes every process in it, so the
    // next call cannot complete.
    ASSERT_EQ(kill(-group, SIGSTOP), 0);

    auto call = failsInBackground(documents);
    // The watcher's timer, in short.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms and asks the control to end overdue instances, for at most 60 seconds. The
    // call should come back failed once its 1500 ms have passed.
    while (call.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        m_control->endOverdueInstances();
    qunsetenv("MENDORA_OFFICE_CALL_DEADLINE_MS");
    // Not ready here means the 60-second bound ran out without the instance being ended.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(call.get()) << "the hung call did not fail";
    // The frozen group was ended, not merely abandoned.
    EXPECT_FALSE(OfficeGroupRuns(group));
    EXPECT_THROW(get(app, kVersion), AutomationFailure) << "the instance's calls fail";

    auto next = createApplication();
    ASSERT_TRUE(next);
    EXPECT_EQ(get(next, kVersion).type, Variant::Type::String);
    const std::vector<pid_t> now = LiveOfficeGroups();
    ASSERT_EQ(now.size(), 1u);
    // The ended group is not reused: the next instance runs in a new group.
    EXPECT_NE(now.front(), group) << "the next instance gets a fresh process";
}

TEST_F(OfficeServerTest, AProcessKilledFromOutsideFailsTheCurrentCallAndTheNextInstanceWorks) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto documents = object(get(app, kDocuments));
    ASSERT_TRUE(documents);
    const std::vector<pid_t> groups = LiveOfficeGroups();
    ASSERT_EQ(groups.size(), 1u);
    // Held still, so that the call is surely running when the process goes.
    ASSERT_EQ(kill(-groups.front(), SIGSTOP), 0);
    auto call = failsInBackground(documents);
    // 300 ms without a result confirms the call is blocked on the stopped process rather than
    // having already failed.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // SIGKILL ends even stopped processes, so the blocked call has to see its connection go.
    ASSERT_EQ(kill(-groups.front(), SIGKILL), 0);
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(call.get()) << "the call did not fail";
    EXPECT_THROW(get(app, kSelection), AutomationFailure);
    // Quit on the dead instance must not throw, or the test would fail here.
    app->invoke(kQuit, InvokeKind::Method, missing(3));

    auto next = createApplication();
    ASSERT_TRUE(next);
    EXPECT_TRUE(typedDocument(next, QStringLiteral("After the kill"),
                              m_dir.file(QStringLiteral("after.docx"))));
    next->invoke(kQuit, InvokeKind::Method, missing(3));
    EXPECT_TRUE(ReadPackageEntry(m_dir.file(QStringLiteral("after.docx")),
                                 QStringLiteral("word/document.xml"))
                    .contains("After the kill"));
}

TEST_F(OfficeServerTest, TerminateAndShutdownLeaveAnOfficeTheyDidNotStartAlone) {
    // Its processes are not counted by LiveOfficeGroups, as the size check of two below shows.
    ForeignOffice foreign;
    ASSERT_TRUE(foreign.started());

    // Released without Quit, as on a failure path.
    auto first = createApplication();
    auto second = createApplication();
    ASSERT_TRUE(first && second);
    const std::vector<pid_t> own = LiveOfficeGroups();
    ASSERT_EQ(own.size(), 2u);
    // Both groups are reported as the server's own.
    EXPECT_EQ(ownedGroups(), own);

    m_control->terminateStartedInstances();
    EXPECT_THROW(get(first, kVersion), AutomationFailure);
    EXPECT_THROW(get(second, kVersion), AutomationFailure);
    // Both answered, so both are kept for the next instances.
    EXPECT_EQ(LiveOfficeGroups(), own);
    EXPECT_TRUE(foreign.runs());

    // Releasing the server ends the two kept processes, while the foreign office keeps running.
    m_factory = nullptr;
    m_control.reset();
    EXPECT_TRUE(LiveOfficeGroups().empty());
    EXPECT_TRUE(foreign.runs());
}

TEST_F(OfficeServerTest, InstancesInTurnShareOneProcessAndSeeOnlyTheirOwnDocuments) {
    const QString firstSaved = m_dir.file(QStringLiteral("first.docx"));
    auto first = createApplication();
    ASSERT_TRUE(first);
    ASSERT_TRUE(typedDocument(first, QStringLiteral("Words of the first"), firstSaved));
    const std::vector<pid_t> groups = LiveOfficeGroups();
    ASSERT_EQ(groups.size(), 1u);
    first->invoke(kQuit, InvokeKind::Method, missing(3));

    auto second = createApplication();
    ASSERT_TRUE(second);
    EXPECT_EQ(LiveOfficeGroups(), groups) << "the second instance runs on the first's process";
    // The first instance's document was saved but never closed. The second instance still has no
    // document, so its selection raises.
    EXPECT_THROW(get(second, kSelection), AutomationFailure)
        << "the first instance's document is not the second's";
    const QString secondSaved = m_dir.file(QStringLiteral("second.docx"));
    ASSERT_TRUE(typedDocument(second, QStringLiteral("Words of the second"), secondSaved));
    second->invoke(kQuit, InvokeKind::Method, missing(3));

    const QByteArray body = ReadPackageEntry(secondSaved, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(body.contains("Words of the second"));
    // Nothing of the first instance's text leaks into the second instance's document.
    EXPECT_FALSE(body.contains("Words of the first"));
    EXPECT_TRUE(ReadPackageEntry(firstSaved, QStringLiteral("word/document.xml"))
                    .contains("Words of the first"));
}

TEST_F(OfficeServerTest, AProcessIsReplacedAfterItsDocumentsBetweenInstancesOnly) {
    // Sets a limit of two documents per process. Three are made in one instance, and the limit
    // only takes effect when that instance quits.
    qputenv("MENDORA_OFFICE_DOCUMENTS_PER_PROCESS", "2");
    auto first = createApplication();
    ASSERT_TRUE(first);
    const std::vector<pid_t> groups = LiveOfficeGroups();
    ASSERT_EQ(groups.size(), 1u);
    // Past the number within one instance: the process serves the instance to its end.
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(typedDocument(first, QStringLiteral("Document %1").arg(n),
                                  m_dir.file(QStringLiteral("document%1.docx").arg(n))));
    }
    EXPECT_EQ(LiveOfficeGroups(), groups);
    first->invoke(kQuit, InvokeKind::Method, missing(3));
    // Quitting past the limit ends the process instead of keeping it for reuse.
    EXPECT_FALSE(OfficeGroupRuns(groups.front())) << "the process was not replaced";

    auto second = createApplication();
    qunsetenv("MENDORA_OFFICE_DOCUMENTS_PER_PROCESS");
    ASSERT_TRUE(second);
    EXPECT_EQ(get(second, kVersion).type, Variant::Type::String);
    const std::vector<pid_t> now = LiveOfficeGroups();
    ASSERT_EQ(now.size(), 1u);
    // The next instance runs in a newly started group.
    EXPECT_NE(now.front(), groups.front());
}

TEST_F(OfficeServerTest, ADocumentLeftOpenByAReleasedInstanceIsClosedByTerminate) {
    const QString input = convertedDocument(kFixtureText, QStringLiteral("docx"));
    auto app = createApplication();
    ASSERT_TRUE(app);
    const std::vector<pid_t> groups = LiveOfficeGroups();
    ASSERT_EQ(groups.size(), 1u);
    {
        // The block ends the documents reference. The opened document's object is never stored, so
        // only the server side holds the document.
        auto documents = object(get(app, kDocuments));
        ASSERT_TRUE(object(documents->invoke(kOpen, InvokeKind::Method, openArguments(input))));
    }
    // The office reads a package as it goes, so it holds the file while the document is open.
    ASSERT_TRUE(GroupHoldsFileOpen(groups.front(), input));
    // Released without Quit, leaving its document open in the process.
    app.reset();

    m_control->terminateStartedInstances();
    // Terminate closes the document, so the process no longer holds the input file.
    EXPECT_FALSE(GroupHoldsFileOpen(groups.front(), input)) << "the document is still open";
    auto next = createApplication();
    ASSERT_TRUE(next);
    EXPECT_EQ(LiveOfficeGroups(), groups) << "the process answered and serves the next instance";
    // The document left open by the released instance is not visible to the next one.
    EXPECT_THROW(get(next, kSelection), AutomationFailure);
    EXPECT_EQ(get(next, kVersion).type, Variant::Type::String);
}

// Waits until exactly count groups of ours run; gives them.
std::vector<pid_t> waitForOfficeGroups(std::size_t count) {
    // Ten-second limit. On timeout the last sample is returned, and the caller's size assertion
    // shows the difference.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> groups = LiveOfficeGroups();
    while (groups.size() != count && std::chrono::steady_clock::now() < until) {
        // Samples every 20 ms, because a spare starts on its own some time after the first
        // instance.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        groups = LiveOfficeGroups();
    }
    return groups;
}

TEST_F(OfficeServerTest, SpareIsStartedAheadAndEveryProcessEndsWithTheServer) {
    // Asks for one spare process to be started ahead of time.
    qputenv("MENDORA_OFFICE_SPARE", "1");
    auto first = createApplication();
    ASSERT_TRUE(first);
    // The first process serves the instance; a second one is started ahead of time.
    const std::vector<pid_t> both = waitForOfficeGroups(2);
    ASSERT_EQ(both.size(), 2u);
    first->invoke(kQuit, InvokeKind::Method, missing(3));

    auto second = createApplication();
    qputenv("MENDORA_OFFICE_SPARE", "0");
    ASSERT_TRUE(second);
    EXPECT_EQ(get(second, kVersion).type, Variant::Type::String);
    // The handed-back process serves again; the spare stays in reserve.
    EXPECT_EQ(LiveOfficeGroups(), both);
    EXPECT_EQ(ownedGroups(), both);

    m_control->terminateStartedInstances();
    EXPECT_THROW(get(second, kVersion), AutomationFailure);
    // The process that served the second instance still runs after terminate, because it answered.
    EXPECT_TRUE(OfficeGroupRuns(both.front())) << "the process that answered was ended";

    m_factory = nullptr;
    m_control.reset();
    // Releasing the server ends both the kept process and the spare.
    EXPECT_TRUE(LiveOfficeGroups().empty());
}

TEST_F(OfficeServerTest, LeavesRunningCallsWithinTheDeadlineAlone) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    // Called right after start with the default deadline. An instance that is within its deadline
    // is not ended, and the version read below shows it still answers.
    m_control->endOverdueInstances();
    const Variant version = get(app, kVersion);
    EXPECT_EQ(version.type, Variant::Type::String);
}

} // namespace
