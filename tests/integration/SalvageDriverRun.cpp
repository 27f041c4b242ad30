#include "tests/integration/SalvageDriverRun.h"

#include <QProcess>

namespace mendora::test {

QStringList RunSalvageDriver(const QString& outputRoot, const QStringList& inputs,
                             const QProcessEnvironment& env, QString* error) {
#ifndef MENDORA_SALVAGE_DRIVER
    Q_UNUSED(outputRoot);
    Q_UNUSED(inputs);
    Q_UNUSED(env);
    *error = QStringLiteral("the salvage driver was not built");
    return {};
#else
    QProcess driver;
    driver.setProcessEnvironment(env);
    driver.start(QStringLiteral(MENDORA_SALVAGE_DRIVER), QStringList{outputRoot} + inputs);
    if (!driver.waitForFinished(600000)) {
        driver.kill();
        driver.waitForFinished();
        *error = QStringLiteral("the driver did not finish");
        return {};
    }
    const QStringList lines =
        QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() != inputs.size()) {
        *error = QString::fromUtf8(driver.readAllStandardError());
        return {};
    }
    return lines;
#endif
}

} // namespace mendora::test
