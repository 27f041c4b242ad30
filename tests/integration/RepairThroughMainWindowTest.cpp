// The path a user takes: the real main window with its form, two damaged documents added through
// Add File(s), Repair, a destination chosen, the batch run against the office component to its
// closing message, and what the batch left on disk.

#include "shell/CCorvaneMendoraForWordView.h"
#include "shell/CFileListCtrl.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairFormDlg.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/CRetryListDlg.h"
#include "shell/CWordRepairApp.h"
#include "tests/support/Damage.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ShellSeams.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace mendora {
namespace {

constexpr int kCompoundHeaderSize = 512;

QStringList Paragraphs(const QString& document) {
    QStringList paragraphs;
    for (int i = 0; i < 30; ++i)
        paragraphs.append(
            QStringLiteral("%1 paragraph %2 of a document worth saving").arg(document).arg(i));
    return paragraphs;
}

// Bytes that read as no structure of either format.
QByteArray Garbage(int length) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 53 + 7) & 0xFF);
    bytes.replace('P', 'Q');
    return bytes;
}

// Plays the user at the end of a batch: closes the retry list if one comes, and presses Ok once
// the batch has taken its last step.
class BatchEndAnswerer {
public:
    BatchEndAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible())
                    continue;
                if (auto* retry = qobject_cast<CRetryListDlg*>(window))
                    retry->accept();
                else if (auto* progress = qobject_cast<CRepairProgressDlg*>(window);
                         progress && !progress->isRunning())
                    progress->OnOkButton();
            }
        });
        m_timer.start(50);
    }

private:
    QTimer m_timer;
};

class RepairThroughMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MENDORA_OFFICE_MODULE_PATH
        GTEST_SKIP() << "the office module was not built";
#else
        if (test::OfficeProgram().isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
#endif
        // The window's stored look and placement go to a scratch folder, not the user's.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_work.file(QStringLiteral("config")));
        // Another office on this machine (other test runs) is not this test's business; the
        // question itself has its own tests.
        m_previousProbe = CRepairFormDlg::SetOfficeRunningProbe([] { return false; });
    }
    void TearDown() override {
        CRepairFormDlg::SetOfficeRunningProbe(std::move(m_previousProbe));
    }

    QString path(const QString& name) const {
        return m_work.file(name);
    }

    test::PrivateTempEnv m_tmp;
    test::TempDir m_work;

private:
    CRepairFormDlg::OfficeProbe m_previousProbe;
};

TEST_F(RepairThroughMainWindowTest, TwoDamagedDocumentsEndAsReadableDocumentsUnderRec) {
    // Two documents written by the office, then damaged: garbage over the header of the
    // Word 97-2003 file, the central directory cut off the package.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src"))));
    const QString letterSource = path(QStringLiteral("src/letter.fodt"));
    const QString reportSource = path(QStringLiteral("src/report.fodt"));
    ASSERT_TRUE(test::WriteFile(letterSource, test::FlatTextDocument(Paragraphs("Letter"), {})));
    ASSERT_TRUE(test::WriteFile(reportSource, test::FlatTextDocument(Paragraphs("Report"), {})));
    const QString profile = path(QStringLiteral("profile"));
    test::SeedProfile(profile);
    ASSERT_TRUE(test::ConvertWithOffice(profile, QStringLiteral("doc"), {letterSource},
                                        path(QStringLiteral("in"))));
    ASSERT_TRUE(test::ConvertWithOffice(profile, QStringLiteral("docx"), {reportSource},
                                        path(QStringLiteral("in"))));
    const QString letter = path(QStringLiteral("in/letter.doc"));
    const QString report = path(QStringLiteral("in/report.docx"));
    QByteArray letterBytes = test::ReadFile(letter);
    ASSERT_GT(letterBytes.size(), kCompoundHeaderSize);
    letterBytes.replace(0, kCompoundHeaderSize, Garbage(kCompoundHeaderSize));
    ASSERT_TRUE(test::WriteFile(letter, letterBytes));
    const QByteArray cut = test::WithoutCentralDirectory(test::ReadFile(report));
    ASSERT_FALSE(cut.isEmpty());
    ASSERT_TRUE(test::WriteFile(report, cut));

    test::RecordedMessages messages;
    test::ScriptedChoosers choosers;
    const QString destination = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(destination));
    {
        CWordRepairApp app;
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* frame = app.mainFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(app.m_mainView, nullptr);
        CRepairFormDlg* form = app.m_mainView->m_form.get();
        ASSERT_NE(form, nullptr);

        // File, Add File(s): both chosen in one go.
        choosers.answerFiles({letter, report});
        frame->commandAction(command::kAddFiles)->trigger();
        EXPECT_EQ(form->m_fileList->Paths(), QStringList({report, letter}));

        // Repair File(s) on the form, the destination chosen, the batch run to its end.
        choosers.answerFolder(QUrl::fromLocalFile(destination));
        {
            BatchEndAnswerer user;
            form->m_repairButton->click();
        }
        EXPECT_EQ(choosers.foldersAsked(), 1);
        EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("Saving process is complete.")}));
        EXPECT_EQ(frame->m_imageConverter, &form->m_imageControl);
    }

    // One folder per input under Rec/, each with a document that the office reads back with
    // the input's words.
    const QDir root(destination + QStringLiteral("/Rec"));
    EXPECT_EQ(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("letter.doc"), QStringLiteral("report.docx")}));
    const struct {
        QString folder;
        QByteArray words;
    } outputs[] = {{QStringLiteral("letter.doc"), "Letter paragraph 1 "},
                   {QStringLiteral("report.docx"), "Report paragraph 1 "}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.folder.toStdString());
        QStringList documents;
        for (const QFileInfo& file :
             QDir(root.filePath(output.folder)).entryInfoList(QDir::Files)) {
            if (file.suffix().startsWith(QStringLiteral("doc"), Qt::CaseInsensitive))
                documents.append(file.filePath());
        }
        ASSERT_FALSE(documents.isEmpty()) << "no document in the folder";
        const QString texts = path(QStringLiteral("texts/") + output.folder);
        ASSERT_TRUE(test::ConvertWithOffice(profile, QStringLiteral("txt:Text (encoded):UTF8"),
                                            documents, texts));
        bool holdsTheWords = false;
        for (const QString& document : documents) {
            const QString text =
                texts + QLatin1Char('/') + QFileInfo(document).completeBaseName() + ".txt";
            holdsTheWords = holdsTheWords || test::ReadFile(text).contains(output.words);
        }
        EXPECT_TRUE(holdsTheWords) << documents.join(' ').toStdString();
    }
}

} // namespace
} // namespace mendora
