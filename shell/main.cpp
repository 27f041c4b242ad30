#include "platform/Automation.h"
#include "shell/CWordRepairApp.h"
#include "shell/InstanceGuard.h"
#include "shell/TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The guard comes first, before any window can exist.
    mendora::CreateInstanceMutex();
    int exitCode = 0;
    {
        QApplication qtApp(argc, argv);
        mendora::QuitOnTerminationSignals();
        // Ends the office processes before the exit, once the application is done with them.
        const mendora::platform::OfficeProcessesEndWithScope officeProcesses;
        mendora::CWordRepairApp app;
        exitCode = app.InitInstance() ? app.ExitInstance(QApplication::exec()) : app.ExitInstance();
    }
    mendora::CloseInstanceMutex();
    return exitCode;
}
