// A real batch through the progress dialog against the office component: a damaged Word 97-2003
// document and a damaged package, each to its own output folder, with the dialog's progress bar
// and status text moving on the way and nothing of the run left behind.

#include "platform/Automation.h"
#include "platform/CAxImage.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/CStatusListCtrl.h"
#include "shell/MessageBox.h"
#include "tests/integration/OfficeProcesses.h"
#include "tests/support/Damage.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/ProcessEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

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

TEST(BatchThroughDialog, DamagedDocAndDocxEndDoneWithTheirFolders) {
#ifndef MENDORA_OFFICE_MODULE_PATH
    GTEST_SKIP() << "the office module was not built (no LibreOffice SDK)";
#else
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (!QFileInfo::exists(QStringLiteral(MENDORA_OFFICE_MODULE_PATH)))
        GTEST_SKIP() << "the office module is missing: " MENDORA_OFFICE_MODULE_PATH;
#endif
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

} // namespace
} // namespace mendora
