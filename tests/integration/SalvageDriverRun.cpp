/*
 * Starts the separately built salvage driver as a child process and collects one result line per
 * input. SalvageDriverUnavailable gives tests a reason to skip when the driver cannot run here.
 */
#include "tests/integration/SalvageDriverRun.h"

#include "tests/support/OfficeCommandLine.h"

#include <QProcess>

#include <chrono>

namespace mendora::test {

namespace {
// kDriverWait caps the whole run at ten minutes; kPollMs is the wait between calls to
// whileRunning.
constexpr auto kDriverWait = std::chrono::minutes(10);
constexpr int kPollMs = 20;
} // namespace

QString SalvageDriverUnavailable() {
#if !defined(MENDORA_OFFICE_MODULE_PATH) || !defined(MENDORA_SALVAGE_DRIVER)
    return QStringLiteral("the office module or the salvage driver was not built");
#else
    if (OfficeProgram().isEmpty())
        return QStringLiteral("LibreOffice (soffice) is not installed");
    return QString();
#endif
}

QStringList RunSalvageDriver(const QString& outputRoot, const QStringList& inputs,
                             const QProcessEnvironment& env, QString* error,
                             const std::function<void()>& whileRunning, QString* standardError) {
#ifndef MENDORA_SALVAGE_DRIVER
    Q_UNUSED(outputRoot);
    Q_UNUSED(inputs);
    Q_UNUSED(env);
    Q_UNUSED(whileRunning);
    Q_UNUSED(standardError);
    *error = QStringLiteral("the salvage driver was not built");
    return {};
#else
    QProcess driver;
    driver.setProcessEnvironment(env);
    // The driver's arguments are the output root followed by every input, in order.
    driver.start(QStringLiteral(MENDORA_SALVAGE_DRIVER), QStringList{outputRoot} + inputs);
    const auto until = std::chrono::steady_clock::now() + kDriverWait;
    // Each 20 ms wait that ends without the driver finishing calls whileRunning, until the driver
    // ends or the deadline passes.
    while (!driver.waitForFinished(kPollMs) && std::chrono::steady_clock::now() < until) {
        if (whileRunning)
            whileRunning();
    }
    if (driver.state() != QProcess::NotRunning) {
        // Waits after the kill so that the process has ended before the function returns.
        driver.kill();
        driver.waitForFinished();
        *error = QStringLiteral("the driver did not finish");
        return {};
    }
    const QStringList lines =
        QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString logged = QString::fromUtf8(driver.readAllStandardError());
    if (standardError)
        *standardError = logged;
    // When the line count differs from the input count, what the driver logged becomes the error.
    if (lines.size() != inputs.size()) {
        *error = logged;
        return {};
    }
    return lines;
#endif
}

} // namespace mendora::test
