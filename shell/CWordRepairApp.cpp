#include "shell/CWordRepairApp.h"

#include "resources/FramePictures.h"
#include "shell/CAboutBoxDlg.h"
#include "shell/CCorvaneMendoraForWordDoc.h"
#include "shell/CMainFrame.h"
#include "shell/InstanceGuard.h"
#include "shell/MessageBox.h"
#include "shell/ShellLog.h"
#include "shell/TerminationSignals.h"
#include "shell/Workspace.h"

#include <QApplication>
#include <QShortcut>

namespace mendora {

namespace {
CWordRepairApp* g_theApp = nullptr;
constexpr QKeyCombination kNewDocumentKey = Qt::CTRL | Qt::Key_N;
constexpr QKeyCombination kSaveDocumentKey = Qt::CTRL | Qt::Key_S;
} // namespace

CWordRepairApp::CWordRepairApp() {
    if (g_theApp)
        qCWarning(lcShell) << "a second application object replaces the first";
    g_theApp = this;
}

CWordRepairApp::~CWordRepairApp() {
    if (m_terminationHandlerSet)
        SetTerminationHandler(std::move(m_previousTerminationHandler));
    m_frame.reset();
    m_document.reset();
    if (g_theApp == this)
        g_theApp = nullptr;
}

CWordRepairApp* CWordRepairApp::instance() {
    return g_theApp;
}

bool CWordRepairApp::InitInstance() {
    if (g_instanceMutexError == InstanceGuard::kAlreadyHeld) {
        ShowMessage(nullptr, QStringLiteral("Another instance of program is running."));
        return false;
    }
    // Qt needs nothing for what OLE, control hosting, the DPI declaration and the 3D look gave
    // the original: automation has its own registry, and Qt scales for the display itself.
    QCoreApplication::setOrganizationName(RegistryKeyName());
    QCoreApplication::setApplicationName(ProfileName());
    QApplication::setWindowIcon(resources::ApplicationIcon());

    m_document = std::make_unique<CCorvaneMendoraForWordDoc>();
    m_frame = std::make_unique<CMainFrame>();
    connect(m_frame.get(), &CMainFrame::aboutRequested, this, &CWordRepairApp::OnShowAbout);
    auto* newDocument = new QShortcut(QKeySequence(kNewDocumentKey), m_frame.get());
    connect(newDocument, &QShortcut::activated, m_document.get(),
            &CCorvaneMendoraForWordDoc::OnNewDocument);
    auto* save = new QShortcut(QKeySequence(kSaveDocumentKey), m_frame.get());
    connect(save, &QShortcut::activated, m_document.get(),
            [this] { m_document->OnFileSave(m_frame.get()); });

    // A logout or a kill leaves as a close from the program does: no question holds it up, and
    // the bar layout and window placement of this session are kept.
    m_previousTerminationHandler = SetTerminationHandler([this] {
        if (m_frame)
            m_frame->CloseWithoutQuestion();
    });
    m_terminationHandlerSet = true;

    m_frame->LoadWindowPlacement();
    // Whatever placement was restored, the window starts maximised.
    m_frame->showMaximized();
    // The bars follow the window onto the screen, so a floated one comes back above it.
    m_frame->LoadBarState();
    return true;
}

int CWordRepairApp::ExitInstance(int loopResult) {
    m_frame.reset();
    m_document.reset();
    return loopResult;
}

void CWordRepairApp::OnShowAbout() {
    CAboutBoxDlg about;
    about.exec();
}

} // namespace mendora
