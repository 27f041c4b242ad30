/*
 * Starts the real application object and drives its main window through commands, key clicks and
 * mouse moves on the window handle. The shell's message box, desktop-open and open-files seams are
 * replaced, so every message text and every opened URL is recorded instead of shown, and every
 * chooser run types the fixture's chosen names. Each test calls Start, which builds a
 * CWordRepairApp and runs InitInstance. It then checks the rows of the form's input list, the
 * status pane, the stored workspace settings or the recorded lists. SetUp clears the settings
 * under the test's key and profile, so each start sees only what the test writes itself. TearDown
 * destroys the app before it puts back the previous handlers and the working directory.
 */
#include "resources/FramePictures.h"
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
#include "tests/shell/FloatToolBar.h"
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
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace mendora {
namespace {

// Compared exactly with the recorded message text, trailing space included, so its wording must
// match the application's character for character.
const QString kHelpMissing =
    QStringLiteral("Mendora for Word.chm file not exist, please reinstall software ");
// The question asked on each close attempt, whether from the window or from the Exit command.
const QString kCloseQuestion = QStringLiteral("Are you sure, you want to close this application ?");

// Starts the application as the program does, with every message, chooser and desktop opening
// answered and recorded here, on settings of the test's own.
class MainFrame : public ::testing::Test {
protected:
    // Clearing the settings first makes Start behave as a first start, unless the test writes a
    // value before calling it, as MainFrameLook does.
    void SetUp() override {
        QSettings(RegistryKeyName(), ProfileName()).clear();
        m_startDir = QDir::currentPath();
        // Boxes that offer Yes get m_answer, and all others get Ok; a test sets m_answer to No to
        // refuse a close.
        m_previousMessages = SetMessageBoxHandler([this](const ShownMessage& message) {
            m_messages.append(message.text);
            return message.buttons.testFlag(QMessageBox::Yes) ? m_answer : QMessageBox::Ok;
        });
        // Each open is reported as done without reaching the desktop, so help and banner clicks
        // can be counted.
        m_previousOpen = SetDesktopOpenHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
        // The names go through the real chooser, typed as a user would.
        m_previousFiles = SetOpenFilesRunner([this](OpenFilesDialog& dialog) {
            return test::ChooseInDialog(dialog, m_chosenFiles);
        });
    }
    // The app is destroyed while this fixture's handlers are still installed, so anything it shows
    // or opens on the way out lands in these lists. The working directory is put back because
    // several tests change it.
    void TearDown() override {
        m_app.reset();
        SetMessageBoxHandler(m_previousMessages);
        SetDesktopOpenHandler(m_previousOpen);
        SetOpenFilesRunner(m_previousFiles);
        QDir::setCurrent(m_startDir);
    }

    // Returns null when InitInstance refuses, so callers ASSERT_NE before use. Otherwise it waits
    // until the frame is exposed, so later mouse and key events reach a shown window. A second
    // call replaces the previous app, which is how the layout tests start a new session on the
    // same settings.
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
        // Takes the first item view under the form; it needs a started app with m_mainView and
        // m_form set.
        return m_app->m_mainView->m_form->findChild<QAbstractItemView*>();
    }
    int Rows() const { return InputList()->model()->rowCount(); }

    // Lists count files (which exist) through the frame's Add File(s) command.
    void ListFiles(CMainFrame* frame, int count) {
        ASSERT_NE(InputList(), nullptr);
        m_chosenFiles.clear();
        for (int i = 0; i < count; ++i) {
            // Names run input0.doc, input1.doc and so on in the fixture's temp folder, and each
            // gets one byte so that it exists when chosen.
            const QString path = m_files.file(QStringLiteral("input%1.doc").arg(i));
            ASSERT_TRUE(test::WriteFile(path, "x"));
            m_chosenFiles.append(path);
        }
        // The command runs the real chooser through the fixture's runner, which types every name
        // in m_chosenFiles.
        frame->commandAction(command::kAddFiles)->trigger();
        // An ASSERT inside a helper only leaves the helper, so callers wrap ListFiles in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(Rows(), count);
    }

    // Makes the row current and the only selected row, since Remove Selected and Delete act on the
    // selection.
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
    // Defaults to Yes so that closes go through unless a test says otherwise.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    test::TempDir m_files;
    QString m_startDir;
    // The handlers that were in place before SetUp, restored in TearDown.
    MessageBoxHandler m_previousMessages;
    DesktopOpenHandler m_previousOpen;
    OpenFilesRunner m_previousFiles;
};

// Gives one id per action from its data(), with 0 for a separator, so a whole menu compares with
// one list; an action without data also gives 0.
QList<int> CommandIds(const QList<QAction*>& actions) {
    QList<int> ids;
    for (const QAction* action : actions)
        ids.append(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

// Exit and About appear only in menus, and the two remove commands only on the toolbar; in the
// File menu's list, 0 marks the separator.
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
    // For each normal size, the form must cover the view exactly after the resize.
    for (const QSize size : {QSize(900, 700), QSize(1000, 640)}) {
        frame->showNormal();
        frame->resize(size);
        // Lets the queued resize and layout events reach the form before its geometry is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_app->m_mainView->m_form->geometry(), m_app->m_mainView->rect());
    }
}

// A resize below the minimum is held at 700 by 500, and neither a look change nor the help command
// alters the window title.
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

// Every command with the prompt it carries; About has the framework's standard one.
struct CommandPrompt {
    int id;
    const char* prompt;
};
// Seven commands: five have toolbar buttons and five have menu items, which the hover counts at
// the end of the test check.
constexpr CommandPrompt kCommandPrompts[] = {
    {command::kAddFiles, "Add Word file(s) to repair"},
    {command::kRepairFiles, "Repair all listed file(s)"},
    {command::kRemoveSelected, "Remove Selected"},
    {command::kRemoveAll, "Remove All"},
    {command::kSoftwareHelp, "Software Help"},
    {command::kExit, "Quit the application; prompts to save documents"},
    {command::kAbout, "Display program information, version number and copyright"},
};

// The mouse goes over each command's toolbar button and menu item as a user moves it; what the
// message pane shows comes from the command alone.
TEST_F(MainFrame, StatusBarShowsPromptsAndReadyOtherwise) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const QLabel* pane = frame->messagePane();
    EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
    QWidget* view = m_app->m_mainView;
    // The view's centre lies off every button and menu item, so the pane should fall back to
    // Ready.
    const auto moveAway = [view] { QTest::mouseMove(view, view->rect().center()); };
    int buttonsHovered = 0;
    int itemsHovered = 0;
    for (const CommandPrompt& command : kCommandPrompts) {
        SCOPED_TRACE(command.prompt);
        QAction* action = frame->commandAction(command.id);
        ASSERT_NE(action, nullptr);
        // Only commands carried on the toolbar get a button hover.
        if (frame->m_toolBar->actions().contains(action)) {
            QWidget* button = frame->m_toolBar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            QTest::mouseMove(button, button->rect().center());
            EXPECT_EQ(pane->text(), QString::fromUtf8(command.prompt));
            moveAway();
            EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
            ++buttonsHovered;
        }
        // Each menu holding the action is opened by a click on its title before the item is
        // hovered.
        for (QAction* title : frame->m_menuBar->actions()) {
            QMenu* menu = title->menu();
            if (!menu->actions().contains(action))
                continue;
            QTest::mouseClick(frame->m_menuBar, Qt::LeftButton, {},
                              frame->m_menuBar->actionGeometry(title).center());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
            EXPECT_EQ(pane->text(), QString::fromUtf8(command.prompt));
            // The first Escape closes the popup and the second leaves the menu bar's keyboard
            // mode, so the next title click opens its menu afresh.
            QTest::keyClick(menu, Qt::Key_Escape);
            QTest::keyClick(frame->m_menuBar, Qt::Key_Escape);
            moveAway();
            EXPECT_FALSE(menu->isVisible());
            EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
            ++itemsHovered;
        }
    }
    EXPECT_EQ(buttonsHovered, 5);
    EXPECT_EQ(itemsHovered, 5);
    // Hovering alone must never raise a message.
    EXPECT_TRUE(m_messages.isEmpty());
    QStringList panes;
    // The status bar's labels in the order found: the message pane, then the three lock indicators
    // named by object name.
    for (const QLabel* lockPane : frame->m_statusBar->findChildren<QLabel*>())
        panes.append(lockPane->objectName());
    EXPECT_EQ(panes, (QStringList{QStringLiteral("MessagePane"), QStringLiteral("CAP"),
                                  QStringLiteral("NUM"), QStringLiteral("SCRL")}));
}

// One row of the look suite: the value written under the look key before start, the expected
// visual manager's name, the docking mode, and the value the frame holds and stores afterwards.
struct StoredLook {
    const char* name;
    QVariant stored; // invalid: no value
    const char* manager;
    DockingMode docking;
    unsigned writtenBack;
};

class MainFrameLook : public MainFrame, public ::testing::WithParamInterface<StoredLook> {};

// Writes the stored value only when it is valid. After start, the application style must be the
// expected manager, the window colour must match that manager's standard palette, and the chosen
// look must be both held and written back.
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
    // The update check must report true for the look the frame has just taken.
    EXPECT_TRUE(frame->OnUpdateApplicationLook(look.writtenBack));
    EXPECT_EQ(OpenWorkspaceSettings()->value(ApplicationLookKey()).toUInt(), look.writtenBack);
}

// An unset key and an unreadable string both fall back to the first-start manager and value. A
// value outside the known ones keeps the base manager, yet it is stored back unchanged.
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

// With the focus in the empty list, Ctrl+R reaches Repair, which gives its one message; a plain R
// afterwards runs no command.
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

// With four rows, each Delete removes exactly one row, whether the frame or the list has the
// focus. The period, sent as a key and as a character, removes none.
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

// Ctrl+O adds the chosen file as a second row. The first Ctrl+S asks for a name and writes an
// empty document over the existing file, leaving size 0. The second Ctrl+S saves under the held
// name without asking. The other standard shortcuts change nothing.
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
    // Counting calls shows whether a save asked for a name.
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

// Remove Selected takes only the selected row, then Remove All empties the list, and neither asks
// anything.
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

// The help path is fixed from the working directory when the frame is created. After the directory
// moves, both the command and F1 must still open the file from the starting folder.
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

// With no help file in the starting directory, the command shows kHelpMissing and opens nothing.
TEST_F(MainFrame, MissingHelpFileGivesTheMessage) {
    test::TempDir startDir;
    ASSERT_TRUE(QDir::setCurrent(startDir.path()));
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->commandAction(command::kSoftwareHelp)->trigger();
    EXPECT_EQ(m_messages, QStringList{kHelpMissing});
    EXPECT_TRUE(m_opened.isEmpty());
}

// With No as the answer, both a window close and the Exit command ask once each, and the window
// stays shown; close() returns false because the close is refused.
TEST_F(MainFrame, ClosingWithNoKeepsTheWindow) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    m_answer = QMessageBox::No;
    EXPECT_FALSE(frame->close());
    frame->commandAction(command::kExit)->trigger();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(m_messages, (QStringList{kCloseQuestion, kCloseQuestion}));
}

// The toolbar is docked at the bottom of a normal window and the window is closed with Yes. A
// second app is then started on the same settings: the toolbar area comes back, but the window is
// maximised again.
TEST_F(MainFrame, BarLayoutComesBackAtTheNextStartWhichIsMaximisedAgain) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->addToolBar(Qt::BottomToolBarArea, frame->m_toolBar);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(m_messages, QStringList{kCloseQuestion});
    // The first app must be gone before the second one starts.
    m_app.reset();

    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->toolBarArea(frame->m_toolBar), Qt::BottomToolBarArea);
    EXPECT_TRUE(frame->windowState().testFlag(Qt::WindowMaximized));
}

// Of three chosen names, only the middle one names no file. It alone gives an "Invalid file path"
// message, and the two existing files are listed in reverse of the chosen order.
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

// Saving into a folder that does not exist fails with one message and leaves the document's path
// empty. The next Ctrl+S therefore asks for a name again and fails again, and the window stays
// open.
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
    // Clicks the centre of a row's visual rect in the viewport, as a user would.
    const auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    };

    clickRow(1);
    // A row click leaves the focus on the frame, not the list, while the row is selected.
    EXPECT_EQ(QApplication::focusWidget(), frame);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(frame->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(m_app->m_mainView->m_form->m_fileList->Paths(), (QStringList{before[0], before[2]}));

    test::ScriptedChoosers choosers; // the destination chooser, cancelled
    // The probe reports that no office program is running, so Repair goes on to ask for a
    // destination folder; the previous probe is restored straight after the key.
    const auto previousProbe = CRepairFormDlg::SetOfficeRunningProbe([] { return false; });
    clickRow(0);
    EXPECT_EQ(QApplication::focusWidget(), frame);
    QTest::keyClick(frame->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    CRepairFormDlg::SetOfficeRunningProbe(previousProbe);
    // The cancelled folder chooser is asked once, and both remaining rows stay.
    EXPECT_EQ(choosers.foldersAsked(), 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(m_messages.isEmpty());
}

// A logout or a kill leaves the way a close from the program does: no question, and the bar
// layout and window placement of the session are there at the next start.
TEST_F(MainFrame, TerminationSignalKeepsTheLayoutWithoutTheCloseQuestion) {
    // The test expects SIGTERM, raised once the loop runs, to make exec return 0 without the close
    // question.
    QuitOnTerminationSignals();
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->addToolBar(Qt::LeftToolBarArea, frame->m_toolBar);
    // The zero-delay timer fires only inside exec, so the signal arrives while the event loop is
    // running.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // Should the signal not end the loop, it ends with another code instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    // A return of 0 comes from the signal's quit; a return of 1 means the ten-second timer fired
    // first.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(frame->isVisible());
    // The window placement must have been stored on the way out.
    EXPECT_FALSE(OpenWorkspaceSettings()->value(WindowPlacementKey()).toByteArray().isEmpty());
    m_app.reset();

    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->toolBarArea(frame->m_toolBar), Qt::LeftToolBarArea);
}

struct ToolBarPlace {
    const char* name;
    Qt::ToolBarArea area; // NoToolBarArea: floated
};

// Runs the banner test once for each dock area and once with the toolbar floated.
class MainFrameBanner : public MainFrame, public ::testing::WithParamInterface<ToolBarPlace> {
protected:
    // Puts the toolbar where a user can leave it: docked in an area, or dragged by its handle
    // away from the window, where it floats.
    static void Place(CMainFrame* frame, Qt::ToolBarArea area) {
        QToolBar* bar = frame->m_toolBar;
        if (area != Qt::NoToolBarArea) {
            frame->addToolBar(area, bar);
            // Lets the re-dock lay out, so the bar's size is final before the banner rect is
            // computed.
            QCoreApplication::processEvents();
            return;
        }
        test::FloatToolBar(bar);
    }
};

// Where the toolbar paints its banner: the 309 x 70 picture one row below bottom alignment at
// the bar's right edge, less the band, which reaches past x = 217 and over all of a bar narrower
// than the banner.
QRect PaintedBanner(const QSize& bar) {
    constexpr int kBannerWidth = 309;
    constexpr int kBannerHeight = 70;
    if (bar.width() < kBannerWidth)
        return {};
    // Example: a bar 1200 by 80 gives a banner at x 891 to 1199 from y 11, clipped to the bar's
    // height, and the band ends at 891, so all of it shows. A bar 400 wide starts its banner at
    // 91, but the band ends at 217, leaving x 217 to 399. A bar 300 wide gives an empty rect.
    const int bandEnd = qMax(bar.width() - kBannerWidth, 217);
    const QRect banner(bar.width() - kBannerWidth, bar.height() - kBannerHeight + 1, kBannerWidth,
                       kBannerHeight);
    return banner.intersected(QRect(bandEnd, 0, bar.width() - bandEnd, bar.height()));
}

// The hand shows and a click opens the product page over the banner alone, wherever the toolbar
// is; the window's top right, where the banner is with the toolbar on top, is ordinary otherwise.
TEST_P(MainFrameBanner, HandCursorAndClickActOnlyOverTheBanner) {
    // Each check pairs the cursor a user sees with what a click does, so the hand and the product
    // page always go together.
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    QToolBar* bar = frame->m_toolBar;
    Place(frame, GetParam().area);
    ASSERT_EQ(bar->isFloating(), GetParam().area == Qt::NoToolBarArea);
    if (!bar->isFloating()) {
        ASSERT_EQ(frame->toolBarArea(bar), GetParam().area);
    }
    const QRect banner = PaintedBanner(bar->size());
    // The cursor a person sees at a point: that of the widget under it.
    const auto handShownAt = [](QWidget* top, const QPoint& at) {
        const QWidget* under = top->childAt(at);
        return (under ? under : top)->cursor().shape() == Qt::PointingHandCursor;
    };
    // As the window system delivers it: to the window, which hands it to the widget under the
    // point.
    const auto moveAndClick = [](QWidget* widget, const QPoint& at) {
        QWindow* window = widget->window()->windowHandle();
        const QPoint inWindow = window->mapFromGlobal(widget->mapToGlobal(at));
        QTest::mouseMove(window, inWindow);
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
    };

    // Where the banner lay with the toolbar on top: 100 pixels from the window's right edge,
    // 70 below its top.
    const QPoint oldPlace =
        frame->mapFromGlobal(frame->frameGeometry().topRight() + QPoint(-100, 70));
    // The old place counts as on the banner only when the bar is docked and the point, mapped into
    // the bar, lies in the painted banner. In that case the hand shows and a click opens one page;
    // otherwise neither happens.
    const bool oldPlaceOnBanner =
        !bar->isFloating() && banner.contains(bar->mapFrom(frame, oldPlace));
    EXPECT_EQ(handShownAt(frame, oldPlace), oldPlaceOnBanner);
    moveAndClick(frame, oldPlace);
    EXPECT_EQ(m_opened.size(), oldPlaceOnBanner ? 1 : 0);
    m_opened.clear();

    // Around the banner, or at the bottom right of a bar too narrow to show it, where the band
    // covers it.
    QList<QPoint> besides;
    // With no banner, the points are the bar's middle 30 pixels above its bottom and its
    // bottom-right corner. Otherwise they are one pixel left of the banner's middle and just above
    // its top-right.
    if (banner.isEmpty())
        besides = {QPoint(bar->width() / 2, bar->height() - 30),
                   QPoint(bar->width() - 2, bar->height() - 2)};
    else
        besides = {banner.topLeft() + QPoint(-1, banner.height() / 2),
                   banner.topRight() + QPoint(-2, -1)};
    for (const QPoint& at : besides) {
        EXPECT_FALSE(handShownAt(bar, at));
        moveAndClick(bar, at);
    }
    EXPECT_TRUE(m_opened.isEmpty());

    // A button lying over the banner, as on a floated bar, is the button alone.
    for (const QToolButton* button : bar->findChildren<QToolButton*>()) {
        const QRect overBanner = button->geometry().intersected(banner);
        // Hidden buttons and buttons clear of the banner are skipped.
        if (!button->isVisible() || overBanner.isEmpty())
            continue;
        EXPECT_FALSE(handShownAt(bar, overBanner.center()));
        moveAndClick(bar, overBanner.center());
        EXPECT_FALSE(m_opened.contains(QUrl(ProductPageAddress())));
    }

    if (!banner.isEmpty()) {
        // On the banner, right of the buttons: its picture shows there.
        QPoint on(banner.right() - 2, banner.center().y());
        // Steps left from near the banner's right edge past any toolbar buttons, to a point where
        // the bar itself is hit.
        while (on.x() > banner.left() && qobject_cast<QToolButton*>(bar->childAt(on)))
            on.rx() -= 1;
        ASSERT_FALSE(qobject_cast<QToolButton*>(bar->childAt(on)));
        const QImage shown = bar->grab().toImage();
        const QImage picture = resources::LoadFramePicture(resources::picture::kToolBarBanner);
        // The grabbed pixel must equal the picture's pixel at the same offset. The picture is
        // placed as PaintedBanner places it: right-aligned and one row below bottom alignment.
        EXPECT_EQ(shown.pixel(on),
                  picture.pixel(on - QPoint(bar->width() - picture.width(),
                                            bar->height() - picture.height() + 1)));
        EXPECT_TRUE(handShownAt(bar, on));
        m_opened.clear();
        moveAndClick(bar, on);
        EXPECT_EQ(m_opened, QList<QUrl>{QUrl(ProductPageAddress())});
    }
    // Nothing holds the hand over the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Five runs: four dock areas, and Floated for a bar off the window.
INSTANTIATE_TEST_SUITE_P(Places, MainFrameBanner,
                         ::testing::Values(ToolBarPlace{"Top", Qt::TopToolBarArea},
                                           ToolBarPlace{"Left", Qt::LeftToolBarArea},
                                           ToolBarPlace{"Right", Qt::RightToolBarArea},
                                           ToolBarPlace{"Bottom", Qt::BottomToolBarArea},
                                           ToolBarPlace{"Floated", Qt::NoToolBarArea}),
                         [](const ::testing::TestParamInfo<ToolBarPlace>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace mendora
