/*
 * Builds the main window and routes commands, keys and the worker's calls through it. The
 * constructor makes the view first, then the menu bar, whose actions go into m_actions keyed by
 * command id. The toolbar reuses those same actions, and the status bar adds a message pane and
 * three lock-key panes. After that it applies the stored look and publishes the bars in the
 * globals. Menu, toolbar and key commands forward to the main form reached through the
 * application's main view. A filter on the native window catches Ctrl+R and Delete, and closing
 * asks first, then saves bars and geometry.
 */
#include "shell/CMainFrame.h"

#include "docsalvage/RepairBinaryDocument.h"
#include "platform/Automation.h"
#include "resources/FramePictures.h"
#include "shell/BannerClickArea.h"
#include "shell/CCorvaneMendoraForWordView.h"
#include "shell/CWordRepairApp.h"
#include "shell/DesktopOpen.h"
#include "shell/LockKeys.h"
#include "shell/MessageBox.h"
#include "shell/ShellLog.h"
#include "shell/UiThreadCall.h"
#include "shell/Workspace.h"
#include "shell/batch/RepairOneFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QWindow>

namespace mendora {

// Set once by the constructor to the current working directory plus a trailing '/', so a file name
// can be appended directly.
QString g_programDir;
// These three stay null until the end of the constructor; the destructor clears each only while it
// still points at this frame's own bar.
QMenuBar* g_menuBar = nullptr;
QToolBar* g_toolBar = nullptr;
QStatusBar* g_statusBar = nullptr;

namespace {

const QString kHelpFileName = QStringLiteral("Mendora for Word.chm");
// Also shown whenever an empty status tip arrives, which puts the message pane back to its idle
// text.
const QString kReady = QStringLiteral("Ready");

// Toolbar order of the buttons; button n shows cell n of the picture strips.
constexpr int kToolBarCommands[resources::kStripCells] = {
    command::kAddFiles, command::kRepairFiles, command::kRemoveSelected, command::kRemoveAll,
    command::kSoftwareHelp};

// Cuts cell n from each strip by offset, e.g. cell 2 starts at x = 2 * kToolBarCellWidth. The
// menu-sized pixmap is added only for commands that appear in a menu, so QIcon can pick the closer
// size.
QIcon CommandIcon(const QImage& toolStrip, const QImage& menuStrip, int cell, bool inMenu) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(toolStrip.copy(cell * resources::kToolBarCellWidth, 0,
                                                     resources::kToolBarCellWidth,
                                                     resources::kToolBarCellHeight)));
    if (inMenu)
        icon.addPixmap(
            QPixmap::fromImage(menuStrip.copy(cell * resources::kMenuCellSize, 0,
                                              resources::kMenuCellSize, resources::kMenuCellSize)));
    return icon;
}

// The manager paints every window of the program, dialogs included.
void ApplyVisualManager(std::unique_ptr<CVisualManagerStyle> manager) {
    // Read before release(): after it, manager is null and the palette could no longer be reached
    // through it.
    const QPalette palette = manager->standardPalette();
    QApplication::setStyle(manager.release()); // the application owns its style
    QApplication::setPalette(palette);
}

// The object name keeps the text to show when the key is on. The minimum width fits that text plus
// 8 pixels, so the pane keeps its width when its text is cleared.
QLabel* NewLockPane(QStatusBar* bar, const QString& text) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(text);
    pane->setAlignment(Qt::AlignCenter);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 8);
    bar->addPermanentWidget(pane);
    return pane;
}

} // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_wordWatcher(this) {
    m_wordWatcher.setInterval(kWordWatcherPeriodMs);
    connect(&m_wordWatcher, &QTimer::timeout, this,
            [this] { HideWordWindows(kWordWatcherTimerId); });

    // A missing or non-numeric stored value leaves readable false, and the default look is used.
    bool readable = false;
    m_appLook = OpenWorkspaceSettings()->value(ApplicationLookKey()).toUInt(&readable);
    if (!readable)
        m_appLook = look::kDefault;

    // The caption is fixed: no document title is ever added to it.
    setWindowTitle(ApplicationTitle());
    setMinimumSize(kMinimumSize);

    // The client area first: the view and the form exist before the bars are built.
    setCentralWidget(new CCorvaneMendoraForWordView(this));
    // The current working directory at this moment, not necessarily the executable's folder.
    g_programDir = QDir::currentPath();
    if (!g_programDir.endsWith(QLatin1Char('/')))
        g_programDir += QLatin1Char('/');

    // Order matters: createMenuBar fills m_actions, which createToolBar reads, and
    // createStatusBar's updateLockPanes needs the panes it makes.
    createMenuBar();
    createToolBar();
    createStatusBar();

    // F1 is a separate shortcut so help works without a menu entry carrying the key.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CMainFrame::OnSoftwareHelp);

    // Until a look is applied the base manager paints, as before any look was chosen.
    ApplyVisualManager(CreateBaseVisualManager());
    // If the stored id yields no manager, the base manager applied just above keeps painting.
    OnApplicationLook(m_appLook);

    // Published only now, so the bar painter sees null, not half-built bars, during construction.
    g_statusBar = m_statusBar;
    g_menuBar = m_menuBar;
    g_toolBar = m_toolBar;
}

CMainFrame::~CMainFrame() {
    if (g_menuBar == m_menuBar)
        g_menuBar = nullptr;
    if (g_toolBar == m_toolBar)
        g_toolBar = nullptr;
    if (g_statusBar == m_statusBar)
        g_statusBar = nullptr;
}

// The id is kept both in the action's data and as the hash key; QHash::insert replaces any earlier
// action under the same id.
QAction* CMainFrame::addCommand(int id, const QString& text, const QString& prompt,
                                const QString& toolTip) {
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setStatusTip(prompt);
    action->setToolTip(toolTip);
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::createMenuBar() {
    const QImage toolStrip = resources::LoadFramePicture(resources::picture::kToolBarStrip);
    const QImage menuStrip = resources::LoadFramePicture(resources::picture::kMenuStrip);

    QAction* add =
        addCommand(command::kAddFiles, QStringLiteral("&Add File(s)..\tCtrl+O"),
                   QStringLiteral("Add Word file(s) to repair"), QStringLiteral("Add File(s)"));
    // Ctrl+O is a real shortcut, unlike Ctrl+R, which the window filter handles.
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(add, &QAction::triggered, this, &CMainFrame::OnFrameAddFiles);
    // Ctrl+R is no shortcut: the key goes on to the window after the command (see below).
    QAction* repair = addCommand(command::kRepairFiles, QStringLiteral("&Repair File(s)\tCtrl+R"),
                                 QStringLiteral("Repair all listed file(s)"),
                                 QStringLiteral("Repair FIle(s)(Ctrl+R)"));
    connect(repair, &QAction::triggered, this, &CMainFrame::OnFrameRepairFiles);
    QAction* removeSelected =
        addCommand(command::kRemoveSelected, QStringLiteral("Remove Selected"),
                   QStringLiteral("Remove Selected"), QStringLiteral("Remove Selected"));
    connect(removeSelected, &QAction::triggered, this, &CMainFrame::OnFrameRemoveSelected);
    QAction* removeAll = addCommand(command::kRemoveAll, QStringLiteral("Remove All"),
                                    QStringLiteral("Remove All"), QStringLiteral("Remove All"));
    connect(removeAll, &QAction::triggered, this, &CMainFrame::OnFrameRemoveAll);
    QAction* help = addCommand(command::kSoftwareHelp, QStringLiteral("Software &Help"),
                               QStringLiteral("Software Help"), QStringLiteral("Software Help"));
    connect(help, &QAction::triggered, this, &CMainFrame::OnSoftwareHelp);
    QAction* exit = addCommand(command::kExit, QStringLiteral("E&xit"),
                               QStringLiteral("Quit the application; prompts to save documents"),
                               QStringLiteral("Exit"));
    // Exit goes through close(), so it meets the same confirmation question as the title-bar
    // close.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    QAction* about = addCommand(command::kAbout, QStringLiteral("&About Mendora for Word..."),
                                QStringLiteral("Display program information, version number "
                                               "and copyright"),
                                QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &CMainFrame::aboutRequested);

    // Indexed like kToolBarCommands: Remove Selected and Remove All are on no menu, so they get
    // only the toolbar picture.
    const bool inMenu[resources::kStripCells] = {true, true, false, false, true};
    // Every id in kToolBarCommands must have been added above; value() would otherwise give a null
    // action.
    for (int cell = 0; cell < resources::kStripCells; ++cell)
        m_actions.value(kToolBarCommands[cell])
            ->setIcon(CommandIcon(toolStrip, menuStrip, cell, inMenu[cell]));

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MenuBar"));
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(add);
    file->addAction(repair);
    file->addSeparator();
    file->addAction(exit);
    QMenu* helpMenu = m_menuBar->addMenu(QStringLiteral("&Help"));
    helpMenu->addAction(about);
    helpMenu->addAction(help);
    setMenuBar(m_menuBar);
}

// The toolbar holds the same QAction objects as the menu, so a trigger from either runs the same
// handler.
void CMainFrame::createToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName(QStringLiteral("Standard"));
    m_toolBar->setIconSize(QSize(resources::kToolBarCellWidth, resources::kToolBarCellHeight));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setContentsMargins(1, 1, 1, 1);
    for (int id : kToolBarCommands)
        m_toolBar->addAction(m_actions.value(id));
    // The banner that the look paints on the bar is its own click area, so it goes where the bar
    // goes.
    new BannerClickArea(m_toolBar);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::createStatusBar() {
    m_statusBar = new QStatusBar(this);
    m_messagePane = new QLabel(kReady, m_statusBar);
    m_messagePane->setObjectName(QStringLiteral("MessagePane"));
    // Stretch factor 1 lets the message pane take the spare width, while the lock panes stay at
    // the right as permanent widgets.
    m_statusBar->addWidget(m_messagePane, 1);
    m_capsPane = NewLockPane(m_statusBar, QStringLiteral("CAP"));
    m_numPane = NewLockPane(m_statusBar, QStringLiteral("NUM"));
    m_scrollPane = NewLockPane(m_statusBar, QStringLiteral("SCRL"));
    setStatusBar(m_statusBar);
    updateLockPanes();
}

void CMainFrame::updateLockPanes() {
    // When the states cannot be read, the all-false default leaves every pane empty.
    const LockKeyStates states = ReadLockKeyStates().value_or(LockKeyStates{});
    m_capsPane->setText(states.capsLock ? m_capsPane->objectName() : QString());
    m_numPane->setText(states.numLock ? m_numPane->objectName() : QString());
    m_scrollPane->setText(states.scrollLock ? m_scrollPane->objectName() : QString());
}

// The docking mode falls back to Smart and changes only when a manager exists for the id. The id
// is stored and saved even when it matches no manager.
void CMainFrame::OnApplicationLook(unsigned id) {
    m_dockingMode = DockingMode::Smart;
    m_appLook = id;
    if (std::unique_ptr<CVisualManagerStyle> manager = CreateVisualManager(id)) {
        ApplyVisualManager(std::move(manager));
        m_dockingMode = DockingModeAfter(id);
    }
    // Re-runs the layout so the bars are measured again under the new style before repainting.
    if (QLayout* frameLayout = layout())
        frameLayout->activate();
    update();
    OpenWorkspaceSettings()->setValue(ApplicationLookKey(), m_appLook);
}

void CMainFrame::LoadWindowPlacement() {
    const QByteArray placement = OpenWorkspaceSettings()->value(WindowPlacementKey()).toByteArray();
    // An empty value means nothing was saved; only a failed restore of saved data is logged.
    if (!placement.isEmpty() && !restoreGeometry(placement))
        qCWarning(lcShell) << "saved window placement unusable";
}

void CMainFrame::LoadBarState() {
    const QByteArray bars = OpenWorkspaceSettings()->value(BarStateKey()).toByteArray();
    if (!bars.isEmpty() && !restoreState(bars))
        qCWarning(lcShell) << "saved bar layout unusable";
}

// Null when there is no application instance or no main view yet; each forwarding handler then
// does nothing.
CRepairFormDlg* CMainFrame::mainForm() const {
    const CWordRepairApp* app = CWordRepairApp::instance();
    return app && app->m_mainView ? app->m_mainView->m_form.get() : nullptr;
}

void CMainFrame::OnFrameAddFiles() {
    if (CRepairFormDlg* form = mainForm())
        form->OnAddFiles();
}

void CMainFrame::OnFrameRepairFiles() {
    if (CRepairFormDlg* form = mainForm())
        form->OnRepairFiles();
}

void CMainFrame::OnFrameRemoveSelected() {
    if (CRepairFormDlg* form = mainForm())
        form->OnRemoveSelected();
}

void CMainFrame::OnFrameRemoveAll() {
    if (CRepairFormDlg* form = mainForm())
        form->OnRemoveAll();
}

void CMainFrame::OnSoftwareHelp() {
    ShowHelpFile();
}

void CMainFrame::ShowHelpFile() {
    const QString path = g_programDir + kHelpFileName;
    // Checked first so a missing help file gets a message instead of a silent failed open.
    if (!QFileInfo::exists(path)) {
        ShowMessage(this, QStringLiteral(
                              "Mendora for Word.chm file not exist, please reinstall software "));
        return;
    }
    // A failed desktop open is only logged; the user sees nothing.
    if (!OpenWithDesktop(QUrl::fromLocalFile(path)))
        qCWarning(lcShell) << "help file not opened:" << path;
}

bool CMainFrame::event(QEvent* event) {
    // Consumed here so the tip lands in the message pane instead of QStatusBar's own message line.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        m_messagePane->setText(tip.isEmpty() ? kReady : tip);
        return true;
    }
    // Lock keys may have changed while another window had focus, so the panes are refreshed on
    // activation.
    if (event->type() == QEvent::WindowActivate)
        updateLockPanes();
    return QMainWindow::event(event);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Input reaches the window once per event before Qt hands it to the widget inside, which is
    // where the frame looks at it.
    if (QWindow* window = windowHandle(); window && window != m_filteredWindow) {
        if (m_filteredWindow)
            m_filteredWindow->removeEventFilter(this);
        m_filteredWindow = window;
        window->installEventFilter(this);
    }
    updateLockPanes();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Only watches; the event always goes on to the base filter and then its widget.
    if (watched == m_filteredWindow)
        PreTranslateMessage(event);
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::PreTranslateMessage(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // testFlag checks Control alone, so Ctrl+Shift+R repairs too.
        if (key->key() == Qt::Key_R && key->modifiers().testFlag(Qt::ControlModifier))
            OnFrameRepairFiles();
        // The form removes the rows itself for a Delete bound for one of its controls.
        const QWidget* focus = focusWidget();
        const CRepairFormDlg* form = mainForm();
        // Focus on the form itself or on any of its children counts as the form having focus.
        const bool formHasFocus = focus && form && (focus == form || form->isAncestorOf(focus));
        if (key->key() == Qt::Key_Delete && !formHasFocus)
            OnFrameRemoveSelected();
        // Updated on every press and release, so toggling a lock key shows at once.
        updateLockPanes();
        break;
    }
    case QEvent::KeyRelease:
        updateLockPanes();
        break;
    default:
        break;
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Only an explicit No keeps the window open; any other answer closes it.
    if (!m_closeWithoutQuestion &&
        ShowMessage(this, QStringLiteral("Are you sure, you want to close this application ?"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
        event->ignore();
        return;
    }
    // Runs on every accepted close, so the layout and placement are saved whether or not the
    // question was asked.
    SaveBarState();
    event->accept();
}

void CMainFrame::CloseWithoutQuestion() {
    // close() runs closeEvent before returning, so the flag covers just this close and later user
    // closes still ask.
    m_closeWithoutQuestion = true;
    close();
    m_closeWithoutQuestion = false;
}

void CMainFrame::SaveBarState() {
    const auto settings = OpenWorkspaceSettings();
    settings->setValue(BarStateKey(), saveState());
    settings->setValue(WindowPlacementKey(), saveGeometry());
}

void CMainFrame::start() {
    // The timer belongs to the UI thread, so starting it is posted there even when called from the
    // worker.
    RunOnThreadOf(this, [this] { m_wordWatcher.start(); });
}

void CMainFrame::stop() {
    RunOnThreadOf(this, [this] { m_wordWatcher.stop(); });
}

bool CMainFrame::RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                               platform::StatusText* status, const QString& outputFolder,
                               QStringList& packageInputs) {
    return mendora::RepairOneFile(inputPath, progress, status, outputFolder, packageInputs, this,
                                  m_imageConverter);
}

int CMainFrame::DetectPackageFormat(const QString& path) {
    return mendora::DetectPackageFormat(path);
}

void CMainFrame::RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                                      platform::StatusText* status, const QString& outputFolder,
                                      const QStringList& packageInputs) {
    mendora::RepairBinaryDocument(inputPath, progress, status, outputFolder, packageInputs, this,
                                  m_imageConverter);
}

void CMainFrame::HideWordWindows(int timerId) {
    // The timeout lambda always passes kWordWatcherTimerId; any other id returns with nothing
    // done.
    if (timerId != kWordWatcherTimerId)
        return;
    // A headless office instance shows no report or message box; what can still hold up the
    // worker's call is an instance that hangs, so those past the call deadline are ended.
    if (const auto control =
            platform::AutomationRegistry::processControl(QStringLiteral("Word.Application")))
        control->endOverdueInstances();
}

} // namespace mendora
