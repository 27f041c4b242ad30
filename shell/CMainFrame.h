#pragma once

#include "platform/CAxImage.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"
#include "platform/WordWindowWatcher.h"
#include "shell/ApplicationLook.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QLabel;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace mendora {

class CCorvaneMendoraForWordView;
class CRepairFormDlg;

// The working directory at the main frame's creation, ending with a separator; only the help
// reads it.
extern QString g_programDir;
// The main frame's bars, stored at the end of its creation so the bar painter can tell them apart.
extern QMenuBar* g_menuBar;
extern QToolBar* g_toolBar;
extern QStatusBar* g_statusBar;

// Command ids, shared by the menu, the toolbar, the keys and the main form's handlers.
namespace command {
inline constexpr int kAddFiles = 57601;
inline constexpr int kRepairFiles = 32865;
inline constexpr int kRemoveSelected = 32862;
inline constexpr int kRemoveAll = 32863;
inline constexpr int kSoftwareHelp = 32861;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
} // namespace command

// The application's main window: menu bar, toolbar of picture buttons, status bar, the main
// view with the form, in the stored application look. It is also what the batch worker works
// through: it holds the image converter of the compound-file route and runs timer 5, the
// Word-window watcher, which the salvage routes start and stop from the worker thread.
class CMainFrame : public QMainWindow, public platform::WordWindowWatcher {
    Q_OBJECT
public:
    static constexpr int kWordWatcherTimerId = 5;
    static constexpr int kWordWatcherPeriodMs = 20;
    static constexpr QSize kMinimumSize{700, 500};

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Timer 5. From any thread; returns once the timer runs or has stopped on the UI thread.
    void start() override;
    void stop() override;
    bool isWatcherActive() const { return m_wordWatcher.isActive(); }

    // The handler of timer 5's ticks; other timer ids get nothing.
    void HideWordWindows(int timerId);

    // The per-file dispatcher and its format sniff, run on the worker thread with this frame as
    // the watcher and m_imageConverter as the converter.
    bool RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                       platform::StatusText* status, const QString& outputFolder,
                       QStringList& packageInputs);
    int DetectPackageFormat(const QString& path);

    // The compound-file route for one input, run on the worker thread with this frame as its
    // watcher and converter.
    void RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                              platform::StatusText* status, const QString& outputFolder,
                              const QStringList& packageInputs);

    // The commands, forwarded to the main form of the application's main view.
    void OnFrameAddFiles();
    void OnFrameRepairFiles();
    void OnFrameRemoveSelected();
    void OnFrameRemoveAll();
    // Help from the menu, the toolbar and F1: all end in ShowHelpFile.
    void OnSoftwareHelp();
    void ShowHelpFile();

    // Makes a look current and stores it; an id outside the table changes no manager.
    void OnApplicationLook(unsigned id);
    // The radio mark of a look command.
    bool OnUpdateApplicationLook(unsigned id) const { return id == m_appLook; }
    DockingMode dockingMode() const { return m_dockingMode; }

    // Restores the window placement saved at the last close; before the window is shown.
    void LoadWindowPlacement();
    // Restores the bar layout saved at the last close; once the window is shown. A bar left
    // floating is a window of its own that belongs to this one: put on the screen before this
    // window is, the window manager takes it for a stranger and stacks it beneath the
    // maximised main window, where it stays.
    void LoadBarState();
    // Closes the window the way the program itself does (for a logout or a kill): without the
    // close question, saving the bar layout and the window placement as every close does.
    void CloseWithoutQuestion();

    // The action of a command id; none for ids the frame does not carry.
    QAction* commandAction(int id) const { return m_actions.value(id); }
    QLabel* messagePane() const { return m_messagePane; }

    // The main form's image control; set by the Repair command before a batch, read by the
    // worker. Not owned.
    platform::CAxImage* m_imageConverter = nullptr;

    QMenuBar* m_menuBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    unsigned m_appLook = 0;

signals:
    // The About command, which the application handles.
    void aboutRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CRepairFormDlg* mainForm() const;
    QAction* addCommand(int id, const QString& text, const QString& prompt, const QString& toolTip);
    void createMenuBar();
    void createToolBar();
    void createStatusBar();
    // The two keys and the lock panes, for every input event of this window; never consumes.
    void PreTranslateMessage(QEvent* event);
    void updateLockPanes();
    void SaveBarState();

    QTimer m_wordWatcher;
    QHash<int, QAction*> m_actions;
    QLabel* m_messagePane = nullptr;
    QLabel* m_capsPane = nullptr;
    QLabel* m_numPane = nullptr;
    QLabel* m_scrollPane = nullptr;
    QPointer<QWindow> m_filteredWindow;
    bool m_closeWithoutQuestion = false;
    DockingMode m_dockingMode = DockingMode::Standard;
};

} // namespace mendora
