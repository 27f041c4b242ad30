// The progress dialog and its worker, driven with QTest on the real dialog against the scripted
// Word. Every message box and desktop open is answered here; nothing is left waiting.

#include "shell/ApplicationLook.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/CRetryListDlg.h"
#include "shell/CStatusListCtrl.h"
#include "shell/DesktopOpen.h"
#include "shell/MessageBox.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/Filler.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/ProcessEvents.h"
#include "tests/support/WatchedPipe.h"
#include "tests/support/ZipFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace mendora {
namespace {

using test::ProcessEventsUntil;

using test::Filler;

// The exact texts of the three message boxes the tests expect. Answers records every shown text,
// so a test compares the recorded list against these in the order the dialog showed them.
const QString kStopQuestion = QStringLiteral("Do you really want to stop the process?");
const QString kAborted = QStringLiteral("Saving process aborted by user.");
const QString kComplete = QStringLiteral("Saving process is complete.");

// Answers every message box (Yes where Yes is offered) and remembers its text.
class Answers {
public:
    // Installs a handler for every message box while this object lives. It keeps the handler it
    // replaces so the destructor can put it back, which lets several of these nest, each restoring
    // the one before it.
    Answers() {
        m_previous = SetMessageBoxHandler([this](const ShownMessage& message) {
            texts << message.text;
            if (onMessage)
                onMessage(message);
            // Yes is returned wherever it is offered, so a stop question is confirmed. onMessage
            // runs first, so anything it does happens while the dialog is still waiting on the
            // box.
            return message.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    ~Answers() { SetMessageBoxHandler(std::move(m_previous)); }

    QStringList texts;
    // An optional hook run inside each box, after its text is recorded and before it is answered.
    // Tests use it to act, or to block, while the dialog waits on the box.
    std::function<void(const ShownMessage&)> onMessage;

private:
    MessageBoxHandler m_previous;
};

// Records what would have been opened on the desktop.
class Opened {
public:
    Opened() {
        // Every URL is reported as opened, so the code under test takes the open as successful
        // while nothing reaches the desktop.
        m_previous = SetDesktopOpenHandler([this](const QUrl& url) {
            urls << url;
            return true;
        });
    }
    ~Opened() { SetDesktopOpenHandler(std::move(m_previous)); }
    QList<QUrl> urls;

private:
    DesktopOpenHandler m_previous;
};

// Closes every retry list as it appears, keeping its rows.
class RetryListCloser {
public:
    RetryListCloser() {
        // Polls every 5 ms from the event loop. Timers also fire inside nested event loops, so a
        // retry list is caught even while the dialog waits on it.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* retry = qobject_cast<CRetryListDlg*>(window);
                if (!retry || !retry->isVisible())
                    continue;
                QStringList rows;
                // The first column of every row is read before accepting, so that shown holds the
                // rows the user would have seen, top to bottom.
                for (int i = 0; i < retry->m_retryList->topLevelItemCount(); ++i)
                    rows << retry->m_retryList->topLevelItem(i)->text(0);
                shown.push_back(rows);
                // Accepting hides the list, so the visibility check skips it on later ticks and
                // each list is recorded once.
                retry->accept();
            }
        });
        m_timer.start();
    }
    // One entry per list closed, in the order the lists appeared. Tests clear it between cases.
    std::vector<QStringList> shown;

private:
    QTimer m_timer;
};

class RepairProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The output root ends in a slash. A saved-location text is this root, the input's file
        // name and another slash, e.g. root + "a.doc/".
        m_root = m_temp.root() + QStringLiteral("/out/");
        // As the Repair command does before a batch.
        m_frame.m_imageConverter = &m_converter;
    }

    // Writes an input under in/, creating any parent folders. This lets cases reuse a file name in
    // different folders. The default content is 800 filler bytes.
    QString input(const QString& relative, const QByteArray& bytes = Filler(800)) {
        const QString path = m_temp.root() + QStringLiteral("/in/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        test::WriteFile(path, bytes);
        return path;
    }

    // Sets the batch up through the dialog's members. This must happen before show(), because
    // showing the dialog starts the batch.
    void fill(CRepairProgressDlg& dialog, const QStringList& inputs) {
        dialog.m_inputPaths = inputs;
        dialog.m_outputRoot = m_root;
    }

    // Shows the dialog and lets its batch run to the worker's last step.
    void runToEnd(CRepairProgressDlg& dialog) {
        dialog.show();
        // Spins the event loop, so the worker's reports reach the dialog, until isRunning turns
        // false. ASSERT ends the test if the helper reports failure.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.isRunning(); }));
    }

    // Reads one column across all rows, top to bottom, so a test can compare whole lists of
    // statuses or locations at once.
    static QStringList column(const CRepairProgressDlg& dialog, int column) {
        QStringList texts;
        for (int row = 0; row < dialog.m_statusList->rowCount(); ++row)
            texts << dialog.m_statusList->cellText(row, column);
        return texts;
    }

    // Members are destroyed in reverse order, so the retry poll and both handlers go before the
    // frame, the converter, the fake server and the temp folder. Dialogs are locals of each test,
    // so they go before any of them.
    test::ScopedTempRoot m_temp;
    test::FakeWordServer m_fake;
    platform::CAxImage m_converter;
    CMainFrame m_frame;
    Answers m_answers;
    Opened m_opened;
    RetryListCloser m_retry;
    QString m_root;
};

// Stop is clicked while row stopAt is Processing, and the question is confirmed. With stopAt 1,
// rows 0 and 1 finish and row 2 stays Pending, because the running file completes first. With
// stopAt 2, all three finish, yet the batch still counts as aborted.
TEST_F(RepairProgressDlgTest, ConfirmedStopTakesEffectAfterTheRunningFile) {
    struct Case {
        int stopAt;
        QStringList statuses;
    };
    for (const Case& c :
         {Case{1, {"Done", "Done", "Pending"}}, Case{2, {"Done", "Done", "Done"}}}) {
        SCOPED_TRACE(c.stopAt);
        m_answers.texts.clear();
        CRepairProgressDlg dialog;
        // Each case writes its inputs under a folder named after stopAt, so the two runs use
        // separate input files.
        fill(dialog, {input(QStringLiteral("%1/a.doc").arg(c.stopAt)),
                      input(QStringLiteral("%1/b.doc").arg(c.stopAt)),
                      input(QStringLiteral("%1/c.doc").arg(c.stopAt))});
        // Set inside the slot, right after the click, to check that Stop is disabled as soon as
        // the confirmed question returns.
        bool stopDisabled = false;
        QObject::connect(dialog.m_statusList, &QTreeWidget::itemChanged,
                         [&](QTreeWidgetItem* item, int changed) {
                             if (changed == kStatusColumn &&
                                 item->text(changed) == kStatusProcessing &&
                                 dialog.m_statusList->indexOfTopLevelItem(item) == c.stopAt) {
                                 // The click runs inside the itemChanged delivery. The stop
                                 // question is shown and answered Yes within the click itself, so
                                 // the button's state can be read as soon as the click returns.
                                 QTest::mouseClick(dialog.m_stopButton, Qt::LeftButton);
                                 stopDisabled = !dialog.m_stopButton->isEnabled();
                             }
                         });
        runToEnd(dialog);
        EXPECT_TRUE(stopDisabled);
        EXPECT_EQ(column(dialog, kStatusColumn), c.statuses);
        // Even when every file finished (stopAt 2), the closing text is the abort message, not the
        // completion message.
        EXPECT_EQ(m_answers.texts, (QStringList{kStopQuestion, kAborted}));
        // After the batch, the global frame pointer still names this fixture's frame and the
        // frame's watcher is inactive.
        EXPECT_EQ(g_mainFrame, &m_frame);
        EXPECT_FALSE(m_frame.isWatcherActive());
    }
}

// Closing the window just as the last file runs asks the stop question; the batch ends while it
// waits, and the question, which no longer applies, goes away before the closing message shows.
TEST_F(RepairProgressDlgTest, StopQuestionGoesAwayWhenTheBatchEnds) {
    CRepairProgressDlg dialog;
    fill(dialog, {input(QStringLiteral("a.doc")), input(QStringLiteral("b.doc"))});
    // Guards the slot so that only the first Processing report for row 1 schedules a close.
    bool closed = false;
    QObject::connect(
        dialog.m_statusList, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int changed) {
            if (closed || changed != kStatusColumn || item->text(changed) != kStatusProcessing ||
                dialog.m_statusList->indexOfTopLevelItem(item) != 1)
                return;
            closed = true;
            // Once this report has reached the dialog, so the worker goes on. A timer, not a
            // posted call: the question's own event loop must not run inside the delivery of
            // posted events, or the worker's next call to the window would wait behind it.
            QTimer::singleShot(1, &dialog, [&] { dialog.close(); });
        });
    // questionWaiting is true only while the stop question's local loop runs. The completion
    // message copies it into questionWaitingAtTheEnd, which shows whether the question was still
    // open when the batch ended.
    bool questionWaiting = false;
    bool questionWaitingAtTheEnd = false;
    bool questionWithdrawn = false;
    // For the stop question, this blocks in a local event loop until the question is withdrawn or
    // the batch is over. For the completion message, it only records whether that loop was still
    // running.
    m_answers.onMessage = [&](const ShownMessage& message) {
        if (message.text == kComplete) {
            questionWaitingAtTheEnd = questionWaiting;
            return;
        }
        if (message.text != kStopQuestion)
            return;
        // The user leaves the question standing; it waits as a box does, until it is taken
        // back or, failing that, until the batch is over.
        questionWaiting = true;
        QEventLoop waiting;
        // withdrawal may be null. In that case only the 5 ms poll of isRunning ends the wait, and
        // questionWithdrawn stays false, which fails the test.
        if (message.withdrawal)
            QObject::connect(message.withdrawal, &MessageWithdrawal::withdrawn, &waiting, [&] {
                questionWithdrawn = true;
                waiting.quit();
            });
        QTimer overCheck;
        // A fallback, so the test cannot block for ever if the question is never taken back.
        QObject::connect(&overCheck, &QTimer::timeout, &waiting, [&] {
            if (!dialog.isRunning())
                waiting.quit();
        });
        overCheck.start(5);
        // Because the handler returns only after this loop, the recorded Yes answer reaches the
        // dialog after the question was withdrawn, and the stop does not take effect.
        waiting.exec();
        questionWaiting = false;
    };
    runToEnd(dialog);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(questionWithdrawn);
    EXPECT_FALSE(questionWaitingAtTheEnd);
    // The question was not answered: the batch was not stopped.
    EXPECT_EQ(m_answers.texts, (QStringList{kStopQuestion, kComplete}));
    // Both rows finish, and Stop stays enabled because no stop was confirmed.
    EXPECT_EQ(column(dialog, kStatusColumn), (QStringList{kStatusDone, kStatusDone}));
    EXPECT_TRUE(dialog.m_stopButton->isEnabled());
}

// The pixels of a rendering that have exactly the colour given.
int PixelsOf(const QImage& image, const QColor& colour) {
    // Counts only exact colour matches. An antialiased edge would blend colours and not match,
    // which is why the test turns smoothing off first.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

// After a confirmed stop the Stop button is disabled, and in every look it shows so: its
// caption is greyed as the toolkit greys a disabled control, no longer in the look's text colour.
TEST_F(RepairProgressDlgTest, StopButtonLooksDisabledAfterAConfirmedStopInEveryLook) {
    // Saved so the look can be restored after the loop. Each look changes the application palette
    // that the colour checks below read.
    const unsigned storedLook = m_frame.m_appLook;
    for (unsigned id = look::kFirst; id <= look::kLast; ++id) {
        SCOPED_TRACE(id);
        m_frame.OnApplicationLook(id);
        m_answers.texts.clear();
        CRepairProgressDlg dialog;
        // Each look gets its own input folder, so the inputs of different looks do not collide.
        const QString folder = QString::number(id) + QLatin1Char('/');
        fill(dialog,
             {input(folder + QStringLiteral("a.doc")), input(folder + QStringLiteral("b.doc"))});
        // Drawn without smoothing, the caption's pixels are exactly the colour it is drawn in.
        QFont caption = dialog.m_stopButton->font();
        caption.setStyleStrategy(QFont::NoAntialias);
        dialog.m_stopButton->setFont(caption);
        QImage enabled;
        QImage disabled;
        QObject::connect(dialog.m_statusList, &QTreeWidget::itemChanged,
                         [&](QTreeWidgetItem* item, int changed) {
                             // Acts only on the first Processing report. This way the two grabs
                             // bracket one click, and later rows cannot replace the images.
                             if (!enabled.isNull() || changed != kStatusColumn ||
                                 item->text(changed) != kStatusProcessing)
                                 return;
                             // grab() renders the button at that moment. The first image shows the
                             // caption while Stop is enabled, the second just after the confirmed
                             // stop.
                             enabled = dialog.m_stopButton->grab().toImage();
                             QTest::mouseClick(dialog.m_stopButton, Qt::LeftButton);
                             disabled = dialog.m_stopButton->grab().toImage();
                         });
        runToEnd(dialog);
        EXPECT_EQ(m_answers.texts, (QStringList{kStopQuestion, kAborted}));
        ASSERT_FALSE(disabled.isNull());
        const QPalette palette = QApplication::palette();
        const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
        const QColor greyed = palette.color(QPalette::Disabled, QPalette::ButtonText);
        // If the active and disabled colours were equal, the pixel counts below could not tell the
        // two states apart.
        EXPECT_NE(greyed, text);
        // The caption is drawn in the active colour before the click, and afterwards only in the
        // disabled colour.
        EXPECT_GT(PixelsOf(enabled, text), 0);
        EXPECT_EQ(PixelsOf(disabled, text), 0);
        EXPECT_GT(PixelsOf(disabled, greyed), 0);
    }
    // Restores the saved look so that later tests start from the same palette.
    m_frame.OnApplicationLook(storedLook);
}

// A named pipe in the batch fails without being opened, and the inputs after it are salvaged.
TEST_F(RepairProgressDlgTest, APipeFailsUnopenedAndTheBatchGoesOn) {
    // The pipe sits between two ordinary files, so one run shows both the failure and that the
    // batch goes on past it.
    const QString first = input(QStringLiteral("a.doc"));
    const QString pipePath = m_temp.root() + QStringLiteral("/in/pipe.doc");
    test::WatchedPipe pipe(pipePath);
    ASSERT_TRUE(pipe.created());
    const QString last = input(QStringLiteral("b.doc"));
    CRepairProgressDlg dialog;
    fill(dialog, {first, pipePath, last});
    runToEnd(dialog);

    EXPECT_EQ(column(dialog, kStatusColumn),
              (QStringList{kStatusDone, kStatusFailed, kStatusDone}));
    // The failed row has an empty location. The last file's output is saved inside its own folder
    // as root/b.doc/b.doc.
    EXPECT_EQ(column(dialog, kSavedLocationColumn),
              (QStringList{m_root + QStringLiteral("a.doc/"), QString(),
                           m_root + QStringLiteral("b.doc/")}));
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("pipe.doc")));
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("b.doc/b.doc")));
    EXPECT_EQ(m_answers.texts, QStringList{kComplete});
    // Opening a FIFO for reading can block until a writer appears, so the test also checks that
    // the pipe was never opened.
    EXPECT_FALSE(pipe.openedForReading());
}

TEST_F(RepairProgressDlgTest, NoRowsCompleteAtOnce) {
    CRepairProgressDlg dialog;
    // An empty batch has no rows. It must still end with the completion message and no retry list.
    fill(dialog, {});
    runToEnd(dialog);
    EXPECT_EQ(m_answers.texts, QStringList{kComplete});
    EXPECT_TRUE(m_retry.shown.empty());
    // When the batch is over, only Ok is visible. Stop, the progress bar and both texts are
    // hidden. isVisibleTo checks each widget's own state within the dialog.
    EXPECT_TRUE(dialog.m_okButton->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.m_stopButton->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.m_progressBar->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.m_statusText->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.m_fileText->isVisibleTo(&dialog));
}

TEST_F(RepairProgressDlgTest, FolderPathsOf245AreProcessedAnd246AreRefused) {
    // fits is the room left for the file name once the root and the folder's trailing slash are
    // counted. name245 has exactly fits characters (fits-4 n's plus ".doc"), so its folder is root
    // + fits + 1 = kMaxOutputFolderLength long, which the size check requires to be 245. name246
    // is one character longer.
    const qsizetype fits = kMaxOutputFolderLength - m_root.size() - 1;
    const QString name245 = QString(fits - 4, QLatin1Char('n')) + QStringLiteral(".doc");
    const QString name246 = QString(fits - 3, QLatin1Char('n')) + QStringLiteral(".doc");
    CRepairProgressDlg dialog;
    fill(dialog, {input(name245), input(name246)});
    runToEnd(dialog);

    const QString folder245 = m_root + name245 + QLatin1Char('/');
    EXPECT_EQ(folder245.size(), 245);
    EXPECT_EQ(column(dialog, kStatusColumn), (QStringList{kStatusDone, kStatusPathTooLong}));
    EXPECT_EQ(column(dialog, kSavedLocationColumn), (QStringList{folder245, QString()}));
    EXPECT_TRUE(QFileInfo(folder245).isDir());
    // A name that is too long gets no output at all, yet the batch still ends with the completion
    // message.
    EXPECT_FALSE(QFileInfo::exists(m_root + name246));
    EXPECT_EQ(m_answers.texts, QStringList{kComplete});
}

// Two inputs are both named a.doc. The first gets a.doc/ and the second a.doc(0)/, so numbering
// starts at 0.
TEST_F(RepairProgressDlgTest, InputsOfOneNameGetNumberedFolders) {
    CRepairProgressDlg dialog;
    fill(dialog, {input(QStringLiteral("one/a.doc")), input(QStringLiteral("two/a.doc"))});
    runToEnd(dialog);
    EXPECT_EQ(column(dialog, kStatusColumn), (QStringList{kStatusDone, kStatusDone}));
    EXPECT_EQ(
        column(dialog, kSavedLocationColumn),
        (QStringList{m_root + QStringLiteral("a.doc/"), m_root + QStringLiteral("a.doc(0)/")}));
}

// An office version of 11.0, or a Word that cannot be created, gives a retry list of the package
// inputs only, last input first: p2 before p1, with c1 left out. Version 16.0 gives no list, and
// neither does a batch of compound files only.
TEST_F(RepairProgressDlgTest, RetryListOnlyForPackageInputsWithAnOfficeBefore2007OrNone) {
    struct Case {
        const char* label;
        QStringList names;
        std::optional<QString> version; // none: Word cannot be created
        std::vector<QStringList> retryLists;
    };
    const QString p1 = QStringLiteral("p1.docx"), c1 = QStringLiteral("c1.doc"),
                  p2 = QStringLiteral("p2.docx");
    const std::vector<Case> cases = {
        {"Word 2003", {p1, c1, p2}, QStringLiteral("11.0"), {{p2, p1}}},
        {"Word 2016", {p1, c1, p2}, QStringLiteral("16.0"), {}},
        {"compound only", {c1}, QStringLiteral("11.0"), {}},
        {"no Word", {p1}, std::nullopt, {{p1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Creation is set to fail only in the case with no version. Other cases set the version
        // the fake reports.
        m_fake.setCreationFails(!c.version);
        if (c.version)
            m_fake.setVersion(*c.version);
        m_retry.shown.clear();
        m_answers.texts.clear();
        const QString folder = QString::fromLatin1(c.label) + QLatin1Char('/');
        QStringList inputs;
        // Package inputs begin with the two bytes that open a zip archive. Compound inputs are
        // filler only.
        for (const QString& name : c.names)
            inputs << input(folder + name, name.endsWith(QLatin1String(".docx"))
                                               ? QByteArray("PK") + Filler(800)
                                               : Filler(800));
        CRepairProgressDlg dialog;
        fill(dialog, inputs);
        runToEnd(dialog);
        std::vector<QStringList> expected;
        for (const QStringList& names : c.retryLists) {
            QStringList paths;
            for (const QString& name : names)
                paths << m_temp.root() + QStringLiteral("/in/") + folder + name;
            expected.push_back(paths);
        }
        EXPECT_EQ(m_retry.shown, expected);
        // The retry list comes before the closing message, which still comes.
        EXPECT_EQ(m_answers.texts, QStringList{kComplete});
    }
}

// Escape and Return do nothing while the batch runs. While the closing message is up, Ok and
// Return do not close either. After the batch, Escape and close() leave the dialog open, and Enter
// closes it as accepted.
TEST_F(RepairProgressDlgTest, EnterAndEscWaitForTheWorkerAndOnlyOkOrEnterClose) {
    CRepairProgressDlg dialog;
    fill(dialog, {input(QStringLiteral("a.doc")), input(QStringLiteral("b.doc"))});
    // -1 means the keys have not been sent yet. Afterwards it holds the number of message texts
    // recorded, and 0 means neither key asked the stop question.
    int keysWhileRunning = -1;
    QObject::connect(dialog.m_statusList, &QTreeWidget::itemChanged,
                     [&](QTreeWidgetItem* item, int changed) {
                         if (keysWhileRunning >= 0 || changed != kStatusColumn ||
                             item->text(changed) != kStatusProcessing)
                             return;
                         // Neither asks to stop nor closes while the batch runs.
                         QTest::keyClick(&dialog, Qt::Key_Escape);
                         QTest::keyClick(dialog.m_statusList, Qt::Key_Return);
                         keysWhileRunning = m_answers.texts.size();
                     });
    bool openDuringClosingMessage = false;
    // Runs inside the completion message, while the worker has not taken its last step. Ok and
    // Return must leave the dialog visible.
    m_answers.onMessage = [&](const ShownMessage& message) {
        if (message.text != kComplete)
            return;
        // Ok is shown by now but does not close until the worker's last step.
        QTest::mouseClick(dialog.m_okButton, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Return);
        openDuringClosingMessage = dialog.isVisible();
    };
    bool openAfterEscAndClose = false;
    qsizetype messagesAfterEscAndClose = -1;
    QTimer afterBatch;
    afterBatch.setInterval(5);
    // Waits until the worker is done, then tries each way of closing. Escape and close() must
    // leave the dialog open and show no new box. Enter on the list is what makes exec return.
    QObject::connect(&afterBatch, &QTimer::timeout, [&] {
        if (dialog.isRunning())
            return;
        afterBatch.stop();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        openAfterEscAndClose = dialog.isVisible();
        messagesAfterEscAndClose = m_answers.texts.size();
        QTest::keyClick(dialog.m_statusList, Qt::Key_Enter);
    });
    afterBatch.start();
    // If nothing closes the dialog, done(-1) makes exec return -1 after 60 seconds. The Accepted
    // check then fails instead of the test hanging.
    QTimer::singleShot(60000, &dialog, [&] { dialog.done(-1); }); // a fault fails, never hangs

    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(keysWhileRunning, 0);
    EXPECT_TRUE(openDuringClosingMessage);
    EXPECT_TRUE(openAfterEscAndClose);
    EXPECT_EQ(messagesAfterEscAndClose, 1);
    EXPECT_EQ(m_answers.texts, QStringList{kComplete});
}

// Hangs every version query from the moment the last row has its result, as an office that
// stops answering just then.
void HangAtTheBatchsEnd(CRepairProgressDlg& dialog, test::FakeWordServer& fake) {
    // Both references are captured, so the dialog and the fake must outlive the connection. The
    // connection is bound to the status list, so it goes with the dialog. Every matching change
    // calls hangAt again.
    QObject::connect(dialog.m_statusList, &QTreeWidget::itemChanged,
                     [&dialog, &fake](QTreeWidgetItem* item, int changed) {
                         const QString status = item->text(kStatusColumn);
                         const bool last = dialog.m_statusList->indexOfTopLevelItem(item) ==
                                           dialog.m_statusList->topLevelItemCount() - 1;
                         if (last && changed == kStatusColumn &&
                             (status == kStatusDone || status == kStatusFailed))
                             fake.hangAt(QStringLiteral("Application"), 24);
                     });
}

// No salvage route runs at the batch's end, and so no watcher: the version query's own deadline
// ends it, the retry list and the closing message still come, and Ok closes the dialog.
TEST_F(RepairProgressDlgTest, AnOfficeThatStopsAnsweringAtTheBatchsEndStillLetsOkClose) {
    // Shortens each call's deadline, so the hung version query ends quickly and the batch can
    // finish.
    test::ScopedCallDeadline deadline(200);
    const QString package = input(QStringLiteral("p.docx"), QByteArray("PK") + Filler(800));
    CRepairProgressDlg dialog;
    fill(dialog, {package});
    HangAtTheBatchsEnd(dialog, m_fake);
    runToEnd(dialog);
    QTest::mouseClick(dialog.m_okButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Exactly one call hung, and none is still waiting once the dialog has closed.
    EXPECT_EQ(m_fake.hungCalls(), 1);
    EXPECT_EQ(m_fake.hangingCalls(), 0);
    EXPECT_EQ(m_retry.shown, std::vector<QStringList>{QStringList{package}})
        << "a version that cannot be read counts as an office before 2007";
    EXPECT_EQ(m_answers.texts, QStringList{kComplete});
}

// Word is made to yield nothing for the selected calls. Only the picture carved from a.doc's bytes
// makes it a success. gone.doc is filler only and fails.
TEST_F(RepairProgressDlgTest, SavedLocationIsALinkOnlyWhereThereIsOne) {
    // Word gives nothing: only the carved picture makes the first input a success.
    m_fake.nullAt("Documents", 19);
    m_fake.nullAt("Documents", 14);
    CRepairProgressDlg dialog;
    const QByteArray picture = test::PictureBytes("PNG", 24, 16, Qt::darkCyan);
    fill(dialog, {input(QStringLiteral("a.doc"), Filler(900) + picture + Filler(900)),
                  input(QStringLiteral("gone.doc"))});
    runToEnd(dialog);
    ASSERT_EQ(column(dialog, kStatusColumn), (QStringList{kStatusDone, kStatusFailed}));
    const QString folder = m_root + QStringLiteral("a.doc/");
    EXPECT_EQ(column(dialog, kSavedLocationColumn), (QStringList{folder, QString()}));
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("gone.doc")));

    CStatusListCtrl* list = dialog.m_statusList;
    QWidget* viewport = list->viewport();
    // Four pixels inside the saved-location column. pathCell sits on the same row, four pixels
    // into the first column.
    const int x = list->header()->sectionViewportPosition(kSavedLocationColumn) + 4;
    const QRect last = list->visualItemRect(list->topLevelItem(1));
    const QPoint doneCell(x, list->visualItemRect(list->topLevelItem(0)).center().y());
    const QPoint emptyCell(x, last.center().y());
    // One row's height below the last row. The assert keeps it inside the viewport, so it is an
    // empty area of the list and not outside it.
    const QPoint belowRows(x, last.bottom() + last.height());
    const QPoint pathCell(4, doneCell.y());
    ASSERT_LT(belowRows.y(), viewport->height());

    // Sends a synthetic mouse move straight to the viewport and reads the cursor shape it leaves.
    const auto cursorOver = [&](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return viewport->cursor().shape();
    };
    EXPECT_EQ(cursorOver(doneCell), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver(emptyCell), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(belowRows), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(pathCell), Qt::ArrowCursor);

    // The cell with a link is clicked last. Exactly one URL, the done row's folder, must result
    // from all four clicks.
    for (const QPoint& point : {emptyCell, belowRows, pathCell, doneCell})
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST(StatusListCtrl, CellColoursFollowTheColumnAndTheStatus) {
    struct Case {
        QString status;
        QColor colour;
    };
    // Pending is grey, Done is green, and Processing, Failed and Path-too-long are red. Every row
    // also uses black for the name and an underlined blue for the location.
    const std::vector<Case> cases = {
        {kStatusPending, QColor(200, 200, 200)}, {kStatusProcessing, QColor(255, 0, 0)},
        {kStatusDone, QColor(0, 128, 0)},        {kStatusFailed, QColor(255, 0, 0)},
        {kStatusPathTooLong, QColor(255, 0, 0)},
    };
    CStatusListCtrl list;
    for (const Case& c : cases)
        list.appendRow(QStringLiteral("/in/a.doc"), c.status);
    for (int row = 0; row < int(cases.size()); ++row) {
        SCOPED_TRACE(cases[row].status.toStdString());
        const QTreeWidgetItem* item = list.topLevelItem(row);
        EXPECT_EQ(item->data(kStatusColumn, Qt::ForegroundRole).value<QColor>(), cases[row].colour);
        EXPECT_EQ(item->data(kFileNameColumn, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
        EXPECT_EQ(item->data(kSavedLocationColumn, Qt::ForegroundRole).value<QColor>(),
                  QColor(0, 0, 255));
        EXPECT_TRUE(item->data(kSavedLocationColumn, Qt::FontRole).value<QFont>().underline());
        EXPECT_FALSE(item->data(kFileNameColumn, Qt::FontRole).value<QFont>().underline());
        EXPECT_FALSE(item->data(kStatusColumn, Qt::FontRole).value<QFont>().underline());
    }
}

TEST(RetryListDlg, ShowsTheLastPackageInputFirst) {
    const QStringList inputs{QStringLiteral("/in/1.docx"), QStringLiteral("/in/2.docx"),
                             QStringLiteral("/in/3.docx")};
    // The inputs are handed over by address and must outlive the dialog.
    CRetryListDlg retry(nullptr, &inputs);
    EXPECT_EQ(retry.windowTitle(), QStringLiteral("Mendora for Word"));
    ASSERT_EQ(retry.m_retryList->topLevelItemCount(), 3);
    EXPECT_EQ(retry.m_retryList->headerItem()->text(0), QStringLiteral("File(s)"));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(retry.m_retryList->topLevelItem(row)->text(0), inputs[2 - row]);
}

// Destroying the dialog mid-batch must stop the worker and wait for it. No message box shows, and
// the last input is never saved.
TEST(RepairProgressDlg, DestroyedWhileItsBatchRunsStopsAndJoinsTheWorker) {
    test::ScopedTempRoot temp;
    test::FakeWordServer fake;
    Answers answers;
    QStringList inputs;
    for (int i = 0; i < 3; ++i) {
        inputs << temp.root() + QStringLiteral("/in%1.doc").arg(i);
        test::WriteFile(inputs.last(), Filler(800));
    }
    auto dialog = std::make_unique<CRepairProgressDlg>();
    dialog->m_inputPaths = inputs;
    dialog->m_outputRoot = temp.root() + QStringLiteral("/out/");
    bool processing = false;
    QObject::connect(dialog->m_statusList, &QTreeWidget::itemChanged,
                     [&](QTreeWidgetItem* item, int) {
                         // Once any item shows Processing, this stays true, whatever later changes
                         // report.
                         processing = processing || item->text(kStatusColumn) == kStatusProcessing;
                     });
    dialog->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return processing; }));
    dialog.reset(); // returns once the worker has ended; nothing modal is shown any more
    EXPECT_TRUE(answers.texts.isEmpty());
    // The third input's output does not exist, so the worker stopped before reaching it.
    EXPECT_FALSE(QFileInfo::exists(temp.root() + QStringLiteral("/out/in2.doc")));
}

// Taken away while its worker waits on an office that stopped answering (the program ends): the
// office processes end at once, so the worker's call fails and the dialog goes, long before the
// call's own deadline.
TEST(RepairProgressDlg, DestroyedWhileItsWorkerWaitsOnAHungOfficeEndsTheOffice) {
    test::ScopedTempRoot temp;
    test::FakeWordServer fake;
    Answers answers;
    RetryListCloser retry;
    const QString package = temp.root() + QStringLiteral("/in.docx");
    test::WriteFile(package, QByteArray("PK") + Filler(800));
    auto dialog = std::make_unique<CRepairProgressDlg>();
    dialog->m_inputPaths = {package};
    dialog->m_outputRoot = temp.root() + QStringLiteral("/out/");
    HangAtTheBatchsEnd(*dialog, fake);
    dialog->show();
    // Waits until the worker is blocked in the hung call before destroying the dialog.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fake.hangingCalls() > 0; }));
    dialog.reset();
    // Destruction ended the office processes, which freed the blocked call. No retry list or
    // message box appeared while the dialog went away.
    EXPECT_TRUE(fake.trace().contains(QStringLiteral("endAll")));
    EXPECT_EQ(fake.hangingCalls(), 0);
    EXPECT_TRUE(retry.shown.empty());
    EXPECT_TRUE(answers.texts.isEmpty());
}

} // namespace
} // namespace mendora
