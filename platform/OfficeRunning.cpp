#include "platform/OfficeRunning.h"

#include "platform/Automation.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>

namespace mendora::platform {

namespace {

const QByteArray kOfficeProcessName = QByteArrayLiteral("soffice.bin");
// The stat and status records of a process are a few hundred bytes; a longer one is not read on.
constexpr qint64 kRecordLimit = 4096;

QByteArray ReadRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kRecordLimit);
}

// The real user id from a status record ("Uid:\treal\teffective\t..."); -1 when absent.
std::int64_t RealUserId(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const std::int64_t uid = fields.value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

// Reads "pid (name) state ppid pgrp ..." into the process; the name may hold blanks and
// parentheses, so the fields after it are found from its last closing parenthesis.
bool ParseStat(const QByteArray& stat, QByteArray& name, std::int64_t& group) {
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    name = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 3)
        return false;
    bool ok = false;
    group = fields[2].toLongLong(&ok);
    return ok;
}

} // namespace

std::vector<OfficeProcess> UserOfficeProcesses(const QString& procRoot) {
    std::vector<OfficeProcess> found;
    const QDir root(procRoot);
    if (!root.exists()) {
        qCWarning(lcPlatform) << "No process table at" << procRoot;
        return found;
    }
    const auto user = static_cast<std::int64_t>(getuid());
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const std::int64_t pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString folder = procRoot + QLatin1Char('/') + entry;
        QByteArray name;
        std::int64_t group = 0;
        if (!ParseStat(ReadRecord(folder + QStringLiteral("/stat")), name, group) ||
            name != kOfficeProcessName)
            continue;
        if (RealUserId(ReadRecord(folder + QStringLiteral("/status"))) != user)
            continue;
        found.push_back({pid, group});
    }
    return found;
}

std::vector<OfficeProcess> ForeignOfficeProcesses() {
    // The table is read before the owned groups are asked for: an instance that the program
    // starts in between is then owned already, never taken for the user's.
    std::vector<OfficeProcess> processes = UserOfficeProcesses();
    if (processes.empty())
        return processes;
    std::vector<std::int64_t> owned;
    if (const auto control = AutomationRegistry::processControl(QStringLiteral("Word.Application")))
        owned = control->ownedProcessGroups();
    std::erase_if(processes, [&owned](const OfficeProcess& process) {
        return std::find(owned.begin(), owned.end(), process.group) != owned.end();
    });
    return processes;
}

bool IsForeignOfficeRunning() {
    return !ForeignOfficeProcesses().empty();
}

} // namespace mendora::platform
