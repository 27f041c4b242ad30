// A real batch through the progress dialog against the office component: a damaged Word 97-2003
// document and a damaged package, each to its own output folder, with the dialog's progress bar
// and status text moving on the way and nothing of the run left behind; and a batch whose office
// stops answering at its end.

#include "platform/Automation.h"
#include "platform/CAxImage.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/CRetryListDlg.h"
#include "shell/CStatusListCtrl.h"
#include "shell/MessageBox.h"
#include "tests/integration/OfficeProcesses.h"
#include "tests/support/Damage.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/OfficePackages.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/ProcessEvents.h"
#include "tests/support/ZipFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace mendora {
namespace {

QStringList Paragraphs() {
    QStringList paragraphs;
    for (int i = 0; i < 20; ++i)
        paragraphs << QStringLiteral("Batch paragraph %1 of the salvage through the dialog").arg(i);
    return paragraphs;
}

// Everything below the temporary root but the per-user folder itself.
QStringList LeftInTemp(const QString& tmpdir) {
    const QString user = QStringLiteral("mendora-%1").arg(geteuid());
    QStringList left;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
    for (const QString& name : QDir(tmpdir).entryList(all)) {
        if (name != user)
            left << name;
    }
    for (const QString& name : QDir(tmpdir + QLatin1Char('/') + user).entryList(all))
        left << user + QLatin1Char('/') + name;
    return left;
}

// Why the real office cannot be driven here; empty when it can.
std::string OfficeMissing() {
#ifndef MENDORA_OFFICE_MODULE_PATH
    return "the office module was not built (no LibreOffice SDK)";
#else
    if (test::OfficeProgram().isEmpty())
        return "LibreOffice (soffice) is not installed";
    if (!QFileInfo::exists(QStringLiteral(MENDORA_OFFICE_MODULE_PATH)))
        return "the office module is missing: " MENDORA_OFFICE_MODULE_PATH;
    return {};
#endif
}

TEST(BatchThroughDialog, DamagedDocAndDocxEndDoneWithTheirFolders) {
    if (const std::string missing = OfficeMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    test::TempDir work;
    ASSERT_TRUE(work.isValid());
    const QString source = work.file(QStringLiteral("minutes.fodt"));
    ASSERT_TRUE(test::WriteFile(
        source,
        test::FlatTextDocument(Paragraphs(), {test::PictureBytes("PNG", 80, 60, Qt::red)})));
    const QString profile = work.file(QStringLiteral("profile"));
    ASSERT_TRUE(test::ConvertWithOffice(profile, QStringLiteral("doc"), {source}, work.path()));
    ASSERT_TRUE(test::ConvertWithOffice(profile, QStringLiteral("docx"), {source}, work.path()));
    const QByteArray doc = test::ReadFile(work.file(QStringLiteral("minutes.doc")));
    const QByteArray docx = test::ReadFile(work.file(QStringLiteral("minutes.docx")));
    ASSERT_TRUE(doc.startsWith(QByteArray::fromHex("D0CF11E0")));
    const QByteArray cut = test::WithoutCentralDirectory(docx);
    ASSERT_FALSE(cut.isEmpty());

    QDir().mkpath(work.file(QStringLiteral("in")));
    const QStringList inputs = {work.file(QStringLiteral("in/noisy.doc")),
                                work.file(QStringLiteral("in/cut.docx"))};
    ASSERT_TRUE(test::WriteFile(inputs[0], test::NoiseInTheMiddle(doc)));
    ASSERT_TRUE(test::WriteFile(inputs[1], cut));
    const QString root = work.file(QStringLiteral("out/"));

    QStringList messages;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const ShownMessage& message) {
        messages << message.text;
        return QMessageBox::Ok;
    });
    {
        // The run's temporary files go to a folder of its own, which must be empty afterwards.
        test::PrivateTempEnv temp;
        {
            platform::CAxImage converter;
            CMainFrame frame;
            frame.m_imageConverter = &converter;
            CRepairProgressDlg dialog;
            dialog.m_inputPaths = inputs;
            dialog.m_outputRoot = root;

            QSet<int> positions;
            QObject::connect(dialog.m_progressBar, &QProgressBar::valueChanged,
                             [&](int value) { positions.insert(value); });
            QStringList statuses;
            QTimer watch;
            watch.setInterval(2);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                const QString text = dialog.m_statusText->text();
                if (statuses.isEmpty() || statuses.last() != text)
                    statuses << text;
            });
            watch.start();

            dialog.show();
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return !dialog.isRunning(); }, 480000));
            watch.stop();

            CStatusListCtrl* list = dialog.m_statusList;
            for (int row = 0; row < 2; ++row) {
                SCOPED_TRACE(inputs[row].toStdString());
                EXPECT_EQ(list->cellText(row, kStatusColumn), kStatusDone);
                const QString folder = root + QFileInfo(inputs[row]).fileName() + QLatin1Char('/');
                EXPECT_EQ(list->cellText(row, kSavedLocationColumn), folder);
                EXPECT_FALSE(QDir(folder).entryList(QDir::Files).isEmpty());
            }
            EXPECT_GE(positions.size(), 3) << "the progress bar hardly moved";
            statuses.removeAll(QStringLiteral("Please wait..."));
            EXPECT_GE(statuses.size(), 3) << statuses.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(messages, QStringList{QStringLiteral("Saving process is complete.")});
        }
        // The office processes are kept between instances; they end with the server.
        platform::AutomationRegistry::forgetOfficeModule();
        EXPECT_TRUE(test::LiveOfficeGroups().empty()) << "office processes left behind";
        EXPECT_TRUE(LeftInTemp(temp.path()).isEmpty())
            << LeftInTemp(temp.path()).join(QLatin1Char(' ')).toStdString();
    }
    SetMessageBoxHandler(previous);
}

// The program's own office processes stop (SIGSTOP) as soon as the last file has its result: the
// version query at the batch's end hangs until its deadline, which ends the stopped process, so
// the retry list and the closing message still come, Ok closes the dialog, and no process and no
// profile is left.
TEST(BatchThroughDialog, AnOfficeStoppedAtTheBatchsEndIsEndedAndOkCloses) {
    if (const std::string missing = OfficeMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    test::TempDir work;
    ASSERT_TRUE(work.isValid());
    QDir().mkpath(work.file(QStringLiteral("in")));
    const QString input = work.file(QStringLiteral("in/report.docx"));
    ASSERT_TRUE(test::WriteFile(
        input, test::BuildZip(test::WordDocumentEntries(
                   test::WordDocumentXml({"Words of the report at the batch's end"}), {}))));

    QStringList messages;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const ShownMessage& message) {
        messages << message.text;
        return QMessageBox::Ok;
    });
    {
        test::PrivateTempEnv temp;
        // Long enough for every call of a small document on a busy machine.
        test::ScopedCallDeadline deadline(10000);
        std::vector<pid_t> stopped;
        std::vector<QStringList> retryLists;
        {
            platform::CAxImage converter;
            CMainFrame frame;
            frame.m_imageConverter = &converter;
            CRepairProgressDlg dialog;
            dialog.m_inputPaths = {input};
            dialog.m_outputRoot = work.file(QStringLiteral("out/"));
            // Carried out on this thread while the worker waits for its row to be written.
            QObject::connect(dialog.m_statusList, &QTreeWidget::itemChanged,
                             [&](QTreeWidgetItem* item, int column) {
                                 const QString status = item->text(kStatusColumn);
                                 if (column != kStatusColumn || !stopped.empty() ||
                                     (status != kStatusDone && status != kStatusFailed))
                                     return;
                                 for (const pid_t group : test::LiveOfficeGroups()) {
                                     if (kill(-group, SIGSTOP) == 0)
                                         stopped.push_back(group);
                                 }
                             });
            QTimer user;
            user.setInterval(20);
            QObject::connect(&user, &QTimer::timeout, [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    auto* retry = qobject_cast<CRetryListDlg*>(window);
                    if (retry && retry->isVisible()) {
                        retryLists.push_back({});
                        for (int i = 0; i < retry->m_retryList->topLevelItemCount(); ++i)
                            retryLists.back() << retry->m_retryList->topLevelItem(i)->text(0);
                        retry->accept();
                    }
                }
                if (!dialog.isRunning())
                    QTest::mouseClick(dialog.m_okButton, Qt::LeftButton);
            });
            user.start();
            QTimer::singleShot(480000, &dialog, [&] { dialog.done(-1); }); // fails, never hangs

            EXPECT_EQ(dialog.exec(), QDialog::Accepted);
            ASSERT_FALSE(stopped.empty()) << "no office ran at the batch's end";
            EXPECT_EQ(dialog.m_statusList->cellText(0, kStatusColumn), kStatusDone);
            EXPECT_EQ(retryLists, std::vector<QStringList>{QStringList{input}})
                << "a version that cannot be read counts as an office before 2007";
            EXPECT_EQ(messages, QStringList{QStringLiteral("Saving process is complete.")});
            for (const pid_t group : stopped)
                EXPECT_FALSE(test::OfficeGroupRuns(group)) << "the stopped office still runs";
        }
        platform::AutomationRegistry::forgetOfficeModule();
        EXPECT_TRUE(test::LiveOfficeGroups().empty()) << "office processes left behind";
        EXPECT_TRUE(LeftInTemp(temp.path()).isEmpty())
            << LeftInTemp(temp.path()).join(QLatin1Char(' ')).toStdString();
    }
    SetMessageBoxHandler(previous);
}

} // namespace
} // namespace mendora
