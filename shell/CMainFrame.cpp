#include "shell/CMainFrame.h"

namespace mendora {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Mendora for Word"));
}

} // namespace mendora
