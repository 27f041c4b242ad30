#include "shell/CMainFrame.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendora for Word"));
    mendora::CMainFrame frame;
    frame.showMaximized();
    return QApplication::exec();
}
