#pragma once

#include <QMainWindow>

namespace mendora {

// The application's main window.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
};

} // namespace mendora
