#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace mendora {

class CCorvaneMendoraForWordDoc;
class CCorvaneMendoraForWordView;
class CMainFrame;

// The application: the single-instance check, the settings' key, and the document, main frame
// and view of the one window. Lives beside the QApplication; one at a time.
class CWordRepairApp : public QObject {
    Q_OBJECT
public:
    CWordRepairApp();
    ~CWordRepairApp() override;

    static CWordRepairApp* instance();

    // True to run the event loop, false to end the program (nothing was shown but a message).
    bool InitInstance();
    // The process's exit code; also after a refused start.
    int ExitInstance(int loopResult = 0);

    // The About box, modal.
    void OnShowAbout();

    CMainFrame* mainFrame() const { return m_frame.get(); }
    CCorvaneMendoraForWordDoc* document() const { return m_document.get(); }

    // The main view; set by the view itself once it exists, none before and after.
    CCorvaneMendoraForWordView* m_mainView = nullptr;

private:
    std::unique_ptr<CCorvaneMendoraForWordDoc> m_document;
    std::unique_ptr<CMainFrame> m_frame;
    std::function<void()> m_previousTerminationHandler;
    bool m_terminationHandlerSet = false;
};

} // namespace mendora
