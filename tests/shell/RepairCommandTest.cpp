#include "shell/CFileListCtrl.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairFormDlg.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/batch/MakeUniqueRootFolder.h"
#include "tests/support/FakeOfficeProcess.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ShellSeams.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace mendora {
namespace {

const QString kNothingToRepair = QStringLiteral("Please add file(s) to repair.");
const QString kCloseWord = QStringLiteral(
    "Please, close all MS Word instance(s) before continuing the repairing process.");
const QString kInvalidDestination = QStringLiteral("Please select valid path");
const QString kNoWord = QStringLiteral(
    "MS Office is not installed on your system; output of the repaired file will be in .txt "
    "format. Please repair the file on MS Office installed system to have the output in .doc "
    "format.");

// What one batch was handed, and the messages shown before it started.
struct HandedBatch {
    QStringList inputPaths;
    QString outputRoot;
    QStringList messagesBefore;
};

// The Repair command on a form with listed documents, the fake Word in place of the office, the
// choosers and boxes answered by the test, and the batch dialog replaced by a recorder. Unless a
// test lets the real probe look, no office of the user is taken to run, whatever runs on the
// machine.
class RepairCommandTest : public ::testing::Test {
protected:
    RepairCommandTest() {
        m_previousRunner = CRepairFormDlg::SetBatchRunner([this](CRepairProgressDlg& dialog) {
            batches.push_back({dialog.m_inputPaths, dialog.m_outputRoot, messages.texts()});
        });
        m_previousProbe = CRepairFormDlg::SetOfficeRunningProbe([] { return false; });
    }
    ~RepairCommandTest() override {
        CRepairFormDlg::SetBatchRunner(std::move(m_previousRunner));
        CRepairFormDlg::SetOfficeRunningProbe(std::move(m_previousProbe));
    }
    void useRealOfficeProbe() { CRepairFormDlg::SetOfficeRunningProbe({}); }

    // Adds the documents through Add File(s), as chosen in this order.
    void add(const QStringList& names) {
        QStringList chosen;
        for (const QString& name : names) {
            chosen.append(inputs.file(name));
            EXPECT_TRUE(test::WriteFile(chosen.last(), "document"));
        }
        choosers.answerFiles(chosen);
        form.OnAddFiles();
    }
    void chooseDestination(const QString& folder) {
        choosers.answerFolder(QUrl::fromLocalFile(folder));
    }
    QString destination() const { return output.path() + QLatin1Char('/'); }

    test::TempDir inputs;
    test::TempDir output;
    std::optional<test::FakeWordServer> word{std::in_place};
    test::RecordedMessages messages;
    test::ScriptedChoosers choosers;
    std::vector<HandedBatch> batches;
    CRepairFormDlg form;

private:
    CRepairFormDlg::BatchRunner m_previousRunner;
    CRepairFormDlg::OfficeProbe m_previousProbe;
};

TEST_F(RepairCommandTest, EmptyListSaysSoEvenWhileTheUsersOfficeRuns) {
    useRealOfficeProbe();
    test::FakeOfficeProcess office;
    ASSERT_TRUE(office.isRunning());
    form.OnRepairFiles();
    EXPECT_EQ(messages.texts(), QStringList({kNothingToRepair}));
    EXPECT_EQ(choosers.foldersAsked(), 0);
    EXPECT_TRUE(batches.empty());
}

TEST_F(RepairCommandTest, AnOfficeTheUserRunsStopsTheCommandBeforeTheFolderIsAsked) {
    useRealOfficeProbe();
    test::FakeOfficeProcess office;
    ASSERT_TRUE(office.isRunning());
    add({QStringLiteral("a.doc")});
    form.OnRepairFiles();
    EXPECT_EQ(messages.texts(), QStringList({kCloseWord}));
    EXPECT_EQ(choosers.foldersAsked(), 0);
    EXPECT_TRUE(batches.empty());
}

TEST_F(RepairCommandTest, CancelledChooserStartsNothing) {
    add({QStringLiteral("a.doc")});
    choosers.answerFolder(std::nullopt);
    form.OnRepairFiles();
    EXPECT_EQ(choosers.foldersAsked(), 1);
    EXPECT_EQ(choosers.lastTitle(),
              QStringLiteral("Select the destination folder to save the file:"));
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(word->creations(), 0);
}

TEST_F(RepairCommandTest, AChoiceThatIsNoLocalFolderIsRefused) {
    add({QStringLiteral("a.doc")});
    const QUrl choices[] = {
        QUrl(QStringLiteral("smb://server/share/out")),
        QUrl(QStringLiteral("sftp://host/home/user")),
        QUrl(), // a place the chooser offers without any address
    };
    for (const QUrl& choice : choices) {
        choosers.answerFolder(choice);
        form.OnRepairFiles();
        EXPECT_EQ(messages.texts().value(messages.texts().size() - 1), kInvalidDestination)
            << choice.toString().toStdString();
    }
    EXPECT_EQ(messages.shown().size(), std::size(choices));
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

TEST_F(RepairCommandTest, EachBatchGetsAFreshOutputRoot) {
    add({QStringLiteral("a.doc")});
    chooseDestination(output.path());
    for (int run = 0; run < 3; ++run)
        form.OnRepairFiles();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].outputRoot, destination() + QStringLiteral("Rec/"));
    EXPECT_EQ(batches[1].outputRoot, destination() + QStringLiteral("Rec(0)/"));
    EXPECT_EQ(batches[2].outputRoot, destination() + QStringLiteral("Rec(1)/"));
    for (const HandedBatch& batch : batches)
        EXPECT_TRUE(QFileInfo(batch.outputRoot).isDir()) << batch.outputRoot.toStdString();
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(RepairCommandTest, RowsAreHandedOverTopRowFirst) {
    add({QStringLiteral("older.doc")});
    add({QStringLiteral("A.doc"), QStringLiteral("B.docx"), QStringLiteral("C.doc")});
    chooseDestination(output.path() + QLatin1Char('/')); // a trailing separator is kept single
    form.OnRepairFiles();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].inputPaths, QStringList({inputs.file(QStringLiteral("C.doc")),
                                                  inputs.file(QStringLiteral("B.docx")),
                                                  inputs.file(QStringLiteral("A.doc")),
                                                  inputs.file(QStringLiteral("older.doc"))}));
    EXPECT_EQ(batches[0].outputRoot, destination() + QStringLiteral("Rec/"));
    // The list keeps its rows after the batch.
    EXPECT_EQ(form.m_fileList->rowCount(), 4);
}

TEST_F(RepairCommandTest, WithoutTheOfficeTheWarningFollowsTheChoiceAndTheBatchStillRuns) {
    word.reset();
    test::ScopedOfficeModule noOffice("");
    add({QStringLiteral("a.doc")});
    choosers.answerFolder(std::nullopt);
    form.OnRepairFiles();
    EXPECT_TRUE(messages.shown().empty()); // nothing said before a folder is chosen

    chooseDestination(output.path());
    form.OnRepairFiles();
    EXPECT_EQ(choosers.foldersAsked(), 2);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].messagesBefore, QStringList({kNoWord}));
    EXPECT_EQ(batches[0].outputRoot, destination() + QStringLiteral("Rec/"));
}

// The command's office check waits on the office away from the window's thread: while the
// office hangs, the window's events still turn, and the batch starts once the check is over.
TEST_F(RepairCommandTest, TheOfficeCheckKeepsTheWindowTurningWhileTheOfficeHangs) {
    add({QStringLiteral("a.doc")});
    chooseDestination(output.path());
    word->hangAt(QStringLiteral("Application"), 1105);
    // Should the check hold the window up, its own deadline ends it and the test fails.
    test::ScopedCallDeadline deadline(20000);
    bool turnedWhileHanging = false;
    QTimer window;
    window.setInterval(5);
    QObject::connect(&window, &QTimer::timeout, [&] {
        if (word->hangingCalls() == 0)
            return;
        turnedWhileHanging = true;
        word->endHungCalls(); // as the office's end would
    });
    window.start();
    form.OnRepairFiles();
    EXPECT_TRUE(turnedWhileHanging);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].messagesBefore.isEmpty()) << "the office could be started";
}

TEST_F(RepairCommandTest, TheFrameGetsTheFormsImageConverterOnceTheFolderIsAsked) {
    CMainFrame frame;
    form.setParent(&frame);
    form.OnRepairFiles(); // empty list: the command ends before
    EXPECT_EQ(frame.m_imageConverter, nullptr);

    add({QStringLiteral("a.doc")});
    choosers.answerFolder(std::nullopt);
    form.OnRepairFiles();
    EXPECT_EQ(frame.m_imageConverter, &form.m_imageControl);
    form.setParent(nullptr);
}

TEST_F(RepairCommandTest, TheRootOfTheFileSystemIsADestinationToo) {
    choosers.answerFolder(QUrl::fromLocalFile(QStringLiteral("/")));
    EXPECT_EQ(form.BrowseDestinationFolder(), QStringLiteral("/"));
    chooseDestination(output.path());
    EXPECT_EQ(form.BrowseDestinationFolder(), destination());
    EXPECT_TRUE(messages.shown().empty());
}

TEST(MakeUniqueRootFolder, TakesTheFirstNameNothingStandsUnder) {
    test::TempDir folder;
    const QString destination = folder.path() + QLatin1Char('/');
    EXPECT_EQ(MakeUniqueRootFolder(destination), destination + QStringLiteral("Rec/"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty()); // creates nothing

    // A file and a dangling link count as taken, like a folder.
    ASSERT_TRUE(test::WriteFile(folder.file(QStringLiteral("Rec")), "x"));
    EXPECT_EQ(MakeUniqueRootFolder(destination), destination + QStringLiteral("Rec(0)/"));
    ASSERT_TRUE(
        QFile::link(folder.file(QStringLiteral("gone")), folder.file(QStringLiteral("Rec(0)"))));
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("Rec(2)"))));
    EXPECT_EQ(MakeUniqueRootFolder(destination), destination + QStringLiteral("Rec(1)/"));
}

} // namespace
} // namespace mendora
