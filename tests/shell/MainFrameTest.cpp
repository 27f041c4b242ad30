#include "shell/CCorvaneMendoraForWordDoc.h"
#include "shell/CCorvaneMendoraForWordView.h"
#include "shell/CFileListCtrl.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairFormDlg.h"
#include "shell/CWordRepairApp.h"
#include "shell/DesktopOpen.h"
#include "shell/FileChoosers.h"
#include "shell/MakerAddresses.h"
#include "shell/MessageBox.h"
#include "shell/TerminationSignals.h"
#include "shell/Workspace.h"
#include "tests/support/ShellSeams.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace mendora {
namespace {

const QString kHelpMissing =
    QStringLiteral("Mendora for Word.chm file not exist, please reinstall software ");
const QString kCloseQuestion = QStringLiteral("Are you sure, you want to close this application ?");

// Starts the application as the program does, with every message, chooser and desktop opening
// answered and recorded here, on settings of the test's own.
class MainFrame : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(RegistryKeyName(), ProfileName()).clear();
        m_startDir = QDir::currentPath();
        m_previousMessages = SetMessageBoxHandler([this](const ShownMessage& message) {
            m_messages.append(message.text);
            return message.buttons.testFlag(QMessageBox::Yes) ? m_answer : QMessageBox::Ok;
        });
        m_previousOpen = SetDesktopOpenHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
        // The names go through the real chooser, typed as a user would.
        m_previousFiles = SetOpenFilesRunner([this](OpenFilesDialog& dialog) {
            return test::ChooseInDialog(dialog, m_chosenFiles);
        });
    }
    void TearDown() override {
        m_app.reset();
        SetMessageBoxHandler(m_previousMessages);
        SetDesktopOpenHandler(m_previousOpen);
        SetOpenFilesRunner(m_previousFiles);
        QDir::setCurrent(m_startDir);
    }

    CMainFrame* Start() {
        m_app = std::make_unique<CWordRepairApp>();
        if (!m_app->InitInstance())
            return nullptr;
        CMainFrame* frame = m_app->mainFrame();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return frame;
    }

    QAbstractItemView* InputList() const {
        return m_app->m_mainView->m_form->findChild<QAbstractItemView*>();
    }
    int Rows() const { return InputList()->model()->rowCount(); }

    // Lists count files (which exist) through the frame's Add File(s) command.
    void ListFiles(CMainFrame* frame, int count) {
        ASSERT_NE(InputList(), nullptr);
        m_chosenFiles.clear();
        for (int i = 0; i < count; ++i) {
            const QString path = m_files.file(QStringLiteral("input%1.doc").arg(i));
            ASSERT_TRUE(test::WriteFile(path, "x"));
            m_chosenFiles.append(path);
        }
        frame->commandAction(command::kAddFiles)->trigger();
        ASSERT_EQ(Rows(), count);
    }

    void SelectRow(int row) {
        QAbstractItemView* list = InputList();
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    }

    std::unique_ptr<CWordRepairApp> m_app;
    QStringList m_messages;
    QList<QUrl> m_opened;
    QStringList m_chosenFiles;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    test::TempDir m_files;
    QString m_startDir;
    MessageBoxHandler m_previousMessages;
    DesktopOpenHandler m_previousOpen;
    OpenFilesRunner m_previousFiles;
};

QList<int> CommandIds(const QList<QAction*>& actions) {
    QList<int> ids;
    for (const QAction* action : actions)
        ids.append(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

TEST_F(MainFrame, MenusAndToolbarCarryTheCommandsInOrder) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const QList<QAction*> menus = frame->m_menuBar->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(CommandIds(menus[0]->menu()->actions()),
              (QList<int>{command::kAddFiles, command::kRepairFiles, 0, command::kExit}));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(CommandIds(menus[1]->menu()->actions()),
              (QList<int>{command::kAbout, command::kSoftwareHelp}));
    EXPECT_EQ(CommandIds(frame->m_toolBar->actions()),
              (QList<int>{command::kAddFiles, command::kRepairFiles, command::kRemoveSelected,
                          command::kRemoveAll, command::kSoftwareHelp}));
    EXPECT_EQ(frame->m_toolBar->iconSize(), QSize(65, 62));
    EXPECT_EQ(frame->m_toolBar->windowTitle(), QStringLiteral("Standard"));
    EXPECT_EQ(frame->commandAction(command::kRepairFiles)->toolTip(),
              QStringLiteral("Repair FIle(s)(Ctrl+R)"));
}

TEST_F(MainFrame, StartsMaximisedWithTheFormFillingTheView) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->windowState().testFlag(Qt::WindowMaximized));
    ASSERT_NE(m_app->m_mainView, nullptr);
    EXPECT_EQ(frame->centralWidget(), m_app->m_mainView);
    ASSERT_NE(m_app->m_mainView->m_form, nullptr);
    for (const QSize size : {QSize(900, 700), QSize(1000, 640)}) {
        frame->showNormal();
        frame->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(m_app->m_mainView->m_form->geometry(), m_app->m_mainView->rect());
    }
}

TEST_F(MainFrame, CaptionStaysAndSizeStopsAt700By500) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->resize(300, 200);
    EXPECT_EQ(frame->minimumSize(), QSize(700, 500));
    EXPECT_GE(frame->width(), 700);
    EXPECT_GE(frame->height(), 500);
    frame->OnApplicationLook(32836);
    frame->commandAction(command::kSoftwareHelp)->trigger();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mendora for Word"));
}

TEST_F(MainFrame, StatusBarShowsPromptsAndReadyOtherwise) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->messagePane()->text(), QStringLiteral("Ready"));
    QWidget* addButton =
        frame->m_toolBar->widgetForAction(frame->commandAction(command::kAddFiles));
    QStatusTipEvent prompt(QStringLiteral("Add Word file(s) to repair"));
    QApplication::sendEvent(addButton, &prompt);
    EXPECT_EQ(frame->messagePane()->text(), QStringLiteral("Add Word file(s) to repair"));
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(addButton, &leave);
    EXPECT_EQ(frame->messagePane()->text(), QStringLiteral("Ready"));
    QStringList panes;
    for (const QLabel* pane : frame->m_statusBar->findChildren<QLabel*>())
        panes.append(pane->objectName());
    EXPECT_EQ(panes, (QStringList{QStringLiteral("MessagePane"), QStringLiteral("CAP"),
                                  QStringLiteral("NUM"), QStringLiteral("SCRL")}));
}

struct StoredLook {
    const char* name;
    QVariant stored; // invalid: no value
    const char* manager;
    DockingMode docking;
    unsigned writtenBack;
};

class MainFrameLook : public MainFrame, public ::testing::WithParamInterface<StoredLook> {};

TEST_P(MainFrameLook, StoredValueChoosesTheLookAndIsWrittenBack) {
    const StoredLook& look = GetParam();
    if (look.stored.isValid())
        OpenWorkspaceSettings()->setValue(ApplicationLookKey(), look.stored);
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const auto* manager = dynamic_cast<const CVisualManagerStyle*>(QApplication::style());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->managerName(), QString::fromLatin1(look.manager));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              manager->standardPalette().color(QPalette::Window));
    EXPECT_EQ(frame->dockingMode(), look.docking);
    EXPECT_EQ(frame->m_appLook, look.writtenBack);
    EXPECT_TRUE(frame->OnUpdateApplicationLook(look.writtenBack));
    EXPECT_EQ(OpenWorkspaceSettings()->value(ApplicationLookKey()).toUInt(), look.writtenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, MainFrameLook,
    ::testing::Values(
        StoredLook{"FirstStart", QVariant(), "CPomelBCGPVisualManager2007", DockingMode::Smart,
                   32838},
        StoredLook{"WindowsXP", 32836, "CBCGPWinXPVisualManager", DockingMode::Standard, 32836},
        StoredLook{"OutOfRangeKeepsTheBaseLook", 5, "CBCGPVisualManager", DockingMode::Smart, 5},
        StoredLook{"Unreadable", QStringLiteral("blue"), "CPomelBCGPVisualManager2007",
                   DockingMode::Smart, 32838},
        StoredLook{"Office2007Silver", 32840, "CPomelBCGPVisualManager2007", DockingMode::Smart,
                   32840},
        StoredLook{"Office2003", 32835, "CBCGPVisualManager2003", DockingMode::Smart, 32835},
        StoredLook{"VS2008", 32842, "CBCGPVisualManagerVS2008", DockingMode::Smart, 32842}),
    [](const ::testing::TestParamInfo<StoredLook>& info) { return info.param.name; });

TEST_F(MainFrame, CtrlRStartsTheRepairCommandFromTheInputList) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(InputList(), nullptr);
    InputList()->setFocus();
    QTest::keyClick(frame->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    // The Repair command's first check: an empty list.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Please add file(s) to repair.")});
    m_messages.clear();
    QTest::keyClick(frame->windowHandle(), Qt::Key_R);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainFrame, DeleteRemovesOncePerPressAndAPeriodNothing) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListFiles(frame, 4));
    // Focus on the main window, as after a click on the list.
    frame->setFocus();
    SelectRow(1);
    QTest::keyClick(frame->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), 3);
    SelectRow(0);
    QTest::keyClick(frame->windowHandle(), Qt::Key_Period);
    QTest::keyClick(frame->windowHandle(), '.');
    EXPECT_EQ(Rows(), 3);
    // Focus on the list itself: the form's own key handling, still once.
    InputList()->setFocus();
    SelectRow(1);
    QTest::keyClick(frame->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainFrame, StandardKeysAddFilesSaveAnEmptyDocumentAndChangeNothingElse) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListFiles(frame, 1));
    m_chosenFiles = {m_files.file(QStringLiteral("second.doc"))};
    ASSERT_TRUE(test::WriteFile(m_chosenFiles.first(), "x"));
    QTest::keyClick(frame->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Rows(), 2);

    int saveChoosers = 0;
    const QString saved = m_files.file(QStringLiteral("document"));
    ASSERT_TRUE(test::WriteFile(saved, "old content"));
    const SaveFileHandler previous = SetSaveFileHandler([&](const QString&, const QString&) {
        ++saveChoosers;
        return saved;
    });
    QTest::keyClick(frame->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(frame->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    SetSaveFileHandler(previous);
    EXPECT_EQ(saveChoosers, 1);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(QFileInfo(saved).size(), 0);

    for (auto key : {Qt::Key_N, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_Z})
        QTest::keyClick(frame->windowHandle(), key, Qt::ControlModifier);
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainFrame, ToolbarRemoveCommandsReachTheForm) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListFiles(frame, 2));
    SelectRow(0);
    frame->commandAction(command::kRemoveSelected)->trigger();
    EXPECT_EQ(Rows(), 1);
    frame->commandAction(command::kRemoveAll)->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainFrame, HelpComesFromTheWorkingDirectoryAtCreation) {
    test::TempDir startDir;
    ASSERT_TRUE(test::WriteFile(startDir.file(QStringLiteral("Mendora for Word.chm")), "help"));
    ASSERT_TRUE(QDir::setCurrent(startDir.path()));
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    // The file dialogs, for one, move the working directory later.
    test::TempDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    frame->commandAction(command::kSoftwareHelp)->trigger();
    QTest::keyClick(frame->windowHandle(), Qt::Key_F1);
    const QUrl help = QUrl::fromLocalFile(startDir.file(QStringLiteral("Mendora for Word.chm")));
    EXPECT_EQ(m_opened, (QList<QUrl>{help, help}));
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainFrame, MissingHelpFileGivesTheMessage) {
    test::TempDir startDir;
    ASSERT_TRUE(QDir::setCurrent(startDir.path()));
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->commandAction(command::kSoftwareHelp)->trigger();
    EXPECT_EQ(m_messages, QStringList{kHelpMissing});
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(MainFrame, ClosingWithNoKeepsTheWindow) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    m_answer = QMessageBox::No;
    EXPECT_FALSE(frame->close());
    frame->commandAction(command::kExit)->trigger();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(m_messages, (QStringList{kCloseQuestion, kCloseQuestion}));
}

TEST_F(MainFrame, BarLayoutComesBackAtTheNextStartWhichIsMaximisedAgain) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->addToolBar(Qt::BottomToolBarArea, frame->m_toolBar);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(m_messages, QStringList{kCloseQuestion});
    m_app.reset();

    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->toolBarArea(frame->m_toolBar), Qt::BottomToolBarArea);
    EXPECT_TRUE(frame->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(MainFrame, TypedMissingNameIsRefusedAloneAndTheOtherChosenFilesAreListed) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const QString first = m_files.file(QStringLiteral("first.doc"));
    const QString missing = m_files.file(QStringLiteral("typed.doc"));
    const QString second = m_files.file(QStringLiteral("second.docx"));
    ASSERT_TRUE(test::WriteFile(first, "x"));
    ASSERT_TRUE(test::WriteFile(second, "x"));
    m_chosenFiles = {first, missing, second};
    QTest::keyClick(frame->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Invalid file path - ") + missing});
    EXPECT_EQ(m_app->m_mainView->m_form->m_fileList->Paths(), (QStringList{second, first}));
}

TEST_F(MainFrame, RefusedSaveIsShownAndTheDocumentKeepsItsName) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    // A folder that is not there takes no file.
    const QString refused = m_files.file(QStringLiteral("no such folder/document"));
    int saveChoosers = 0;
    const SaveFileHandler previous = SetSaveFileHandler([&](const QString&, const QString&) {
        ++saveChoosers;
        return refused;
    });
    QTest::keyClick(frame->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Failed to save document.")});
    EXPECT_TRUE(m_app->document()->pathName().isEmpty());
    // Still without a name, the next save asks again.
    QTest::keyClick(frame->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    SetSaveFileHandler(previous);
    EXPECT_EQ(saveChoosers, 2);
    EXPECT_EQ(m_messages.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_TRUE(frame->isVisible());
}

// A click on a row hands the focus to the main window; its keys then act on the list once.
TEST_F(MainFrame, AfterAClickOnTheListDeleteRemovesTheRowAndCtrlRStartsTheRepair) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListFiles(frame, 3));
    const QStringList before = m_app->m_mainView->m_form->m_fileList->Paths();
    QAbstractItemView* list = InputList();
    const auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    };

    clickRow(1);
    EXPECT_EQ(QApplication::focusWidget(), frame);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(frame->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(m_app->m_mainView->m_form->m_fileList->Paths(), (QStringList{before[0], before[2]}));

    test::ScriptedChoosers choosers; // the destination chooser, cancelled
    const auto previousProbe = CRepairFormDlg::SetOfficeRunningProbe([] { return false; });
    clickRow(0);
    EXPECT_EQ(QApplication::focusWidget(), frame);
    QTest::keyClick(frame->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    CRepairFormDlg::SetOfficeRunningProbe(previousProbe);
    EXPECT_EQ(choosers.foldersAsked(), 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(m_messages.isEmpty());
}

// A logout or a kill leaves the way a close from the program does: no question, and the bar
// layout and window placement of the session are there at the next start.
TEST_F(MainFrame, TerminationSignalKeepsTheLayoutWithoutTheCloseQuestion) {
    QuitOnTerminationSignals();
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->addToolBar(Qt::LeftToolBarArea, frame->m_toolBar);
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // Should the signal not end the loop, it ends with another code instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(OpenWorkspaceSettings()->value(WindowPlacementKey()).toByteArray().isEmpty());
    m_app.reset();

    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->toolBarArea(frame->m_toolBar), Qt::LeftToolBarArea);
}

TEST_F(MainFrame, BannerAreaOpensTheProductPageOncePerPress) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    QWindow* window = frame->windowHandle();
    const QRect outer = frame->frameGeometry();
    auto local = [&](int fromRight, int fromTop) {
        return window->mapFromGlobal(
            QPoint(outer.x() + outer.width() - fromRight, outer.y() + fromTop));
    };
    QTest::mouseMove(window, local(100, 70));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QTest::mouseClick(window, Qt::LeftButton, {}, local(100, 70));
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(ProductPageAddress())});

    // Just outside: left of the area, and on its top and bottom edges.
    for (const QPoint outside : {local(301, 70), local(100, 40), local(100, 100)}) {
        QTest::mouseMove(window, outside);
        QTest::mouseClick(window, Qt::LeftButton, {}, outside);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_opened.size(), 1);
}

} // namespace
} // namespace mendora
