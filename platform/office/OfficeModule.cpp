// The entry point through which the platform library takes the office component in place of
// Word's automation server.

#include "platform/office/OfficeModule.h"

#include "platform/office/StartedInstances.h"

#include <QFileInfo>

#include <memory>

bool mendora_office_server(mendora::platform::AutomationServerFactory* factory,
                           std::shared_ptr<mendora::platform::OfficeProcessControl>* control) {
    // Null out-parameters are refused before anything is created.
    if (!factory || !control)
        return false;
    // Both the launcher and the binary must be executable, or the office counts as not installed
    // and neither out-parameter is touched.
    if (!QFileInfo(QStringLiteral(MENDORA_LIBREOFFICE_PROGRAM_DIR "/soffice")).isExecutable() ||
        !QFileInfo(QStringLiteral(MENDORA_LIBREOFFICE_PROGRAM_DIR "/soffice.bin")).isExecutable())
        return false;
    auto instances = std::make_shared<mendora::platform::office::StartedInstances>();
    // The factory keeps only a weak reference, so the instances belong to control alone: once
    // control is released, the factory returns null instead of starting an instance.
    std::weak_ptr<mendora::platform::office::StartedInstances> weak = instances;
    *factory = [weak]() -> std::shared_ptr<mendora::platform::AutomationObject> {
        const auto started = weak.lock();
        return started ? started->createApplication() : nullptr;
    };
    *control = std::move(instances);
    return true;
}
