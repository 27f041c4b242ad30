#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace mendora::test {

// Why the salvage driver cannot run against the office component here (it or the office module
// was not built, or LibreOffice is not installed); "" when it can.
QString SalvageDriverUnavailable();

// Runs the salvage driver on the inputs, with the environment given, and gives its output lines
// (input, tab, "Done" or "Failed", tab, folder). When it does not finish, or prints another
// number of lines than there are inputs, the lines are empty and error says why. whileRunning,
// when given, is called every 20 ms until the driver has ended. standardError, when given,
// receives what the driver logged.
QStringList RunSalvageDriver(const QString& outputRoot, const QStringList& inputs,
                             const QProcessEnvironment& env, QString* error,
                             const std::function<void()>& whileRunning = {},
                             QString* standardError = nullptr);

} // namespace mendora::test
