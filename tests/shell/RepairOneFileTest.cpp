// The per-file dispatcher against the scripted Word: which route each input takes, when a package
// falls back to the compound-file route, and what the disk says about success.

#include "shell/batch/RepairOneFile.h"
#include "docsalvage/CPathCreator.h"
#include "platform/CAxImage.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "platform/WordWindowWatcher.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/Filler.h"
#include "tests/support/OfficeCommandLine.h"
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

// What Word does in a row: save what it is given, or give no document at all, so that only
// pictures can reach the output folder.
enum class Word { Saves, GivesNothing };

struct DispatchCase {
    const char* label;
    const char* path; // below the test's input folder
    QByteArray bytes;
    bool lockedByAnotherOpener;
    Word word;
    int format;
    bool packageInput;
    bool compoundRouteRan;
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
    if (c.word == Word::GivesNothing) {
        fake.nullAt("Documents", 19);
        fake.nullAt("Documents", 14);
    }
    const QString input = temp.root() + QStringLiteral("/in/") + QString::fromLatin1(c.path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(input).path()));
    ASSERT_TRUE(test::WriteFile(input, c.bytes));
    platform::ExclusiveFile holder;
    if (c.lockedByAnotherOpener) {
        ASSERT_TRUE(holder.open(input, platform::ExclusiveFile::Mode::Read));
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

INSTANTIATE_TEST_SUITE_P(
    Table, Dispatcher,
    ::testing::Values(
        DispatchCase{"ZipNamedDoc", "report.doc", kZipHead + Filler(600), false, Word::Saves,
                     kPackageFileFormat, true, false, true, "", QStringList{"report.doc"}},
        DispatchCase{
            "CompoundNamedDocx", "report.docx", kCompoundHead + Filler(600), false, Word::Saves,
            kCompoundFileFormat, false, true, true, "",
            QStringList{"report.docx", "report.docx_TEXT(2).docx", "report.docx_TEXT.docx"}},
        DispatchCase{"EmptyDocxByName", "a.docx", QByteArray(), false, Word::GivesNothing,
                     kPackageFileFormat, true, true, false, "", std::nullopt},
        DispatchCase{"EmptyDocByName", "a.doc", QByteArray(), false, Word::GivesNothing,
                     kCompoundFileFormat, false, true, false, "", std::nullopt},
        DispatchCase{"LockedZipGoesByItsName", "a.doc", kZipHead + Filler(600), true,
                     Word::GivesNothing, kCompoundFileFormat, false, true, false, "", std::nullopt},
        DispatchCase{"LockedCompoundGoesByItsName", "b.docx", kCompoundHead + Filler(600), true,
                     Word::GivesNothing, kPackageFileFormat, true, true, false, "", std::nullopt},
        DispatchCase{"OtherBytesInDocxNamedFolder", "old.DOCX.files/notes.bin", Filler(600), false,
                     Word::GivesNothing, kPackageFileFormat, true, true, false, "", std::nullopt},
        DispatchCase{"MediaOnlyRunsTheFallbackAndSucceeds", "pictures.docx", kMediaOnlyPackage,
                     false, Word::GivesNothing, kPackageFileFormat, true, true, true, "",
                     QStringList{"Media", "Media/image1.png", "pictures", "pictures/Image0.Png"}},
        DispatchCase{"FallbackPicturesAloneFailAndAreRemoved", "carved.docx", kPictureInFiller,
                     false, Word::GivesNothing, kPackageFileFormat, true, true, false, "",
                     std::nullopt},
        DispatchCase{"CompoundPicturesAloneSucceed", "carved.doc", kPictureInFiller, false,
                     Word::GivesNothing, kCompoundFileFormat, false, true, true, "",
                     QStringList{"pictures", "pictures/Image0.Png"}},
        // The carving removes its own empty picture folder, but not one that holds a folder.
        DispatchCase{"EmptyPictureFolderAloneIsRemoved", "plain.doc", Filler(2000), false,
                     Word::GivesNothing, kCompoundFileFormat, false, true, false, "pictures/empty/",
                     std::nullopt}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.label; });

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
        CPathCreator().CreatePath(folder);
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;
        platform::CAxImage converter;
        QStringList packageInputs;

        EXPECT_EQ(DetectPackageFormat(input), c.format);
        // No watcher: the route is what is looked at here.
        RepairOneFile(input, &progress, &status, folder, packageInputs, nullptr, &converter);
        EXPECT_EQ(packageInputs.contains(input), c.format == kPackageFileFormat);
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
        CPathCreator().CreatePath(folder);
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;
        platform::CAxImage converter;
        CountingWatcher watcher;
        QStringList packageInputs;

        EXPECT_FALSE(
            RepairOneFile(input, &progress, &status, folder, packageInputs, &watcher, &converter));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_TRUE(packageInputs.isEmpty());
        EXPECT_TRUE(status.history().isEmpty());
        EXPECT_EQ(watcher.starts, 0);
    }
    EXPECT_FALSE(pipe.openedForReading());
}

} // namespace
} // namespace mendora
