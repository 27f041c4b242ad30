#include "platform/office/OfficeProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mendora::platform::office {

namespace {

// How long the end of a killed group is awaited before giving up on its stragglers.
constexpr auto kGroupEndWait = std::chrono::seconds(10);

// The character type that the office is given when ours is not UTF-8.
constexpr const char* kUtf8CharacterType = "C.UTF-8";

QByteArray valueOf(const std::vector<QByteArray>& env, const QByteArray& name) {
    for (const QByteArray& line : env) {
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1);
    }
    return QByteArray();
}

// The office turns the file URLs it is given into file names through its locale's character
// set: under a locale without UTF-8 ("C", or none set) a name outside ASCII cannot be made, and
// every load from or save to it fails. So the office always gets a UTF-8 character type, as our
// own file names are UTF-8 whatever the locale; the rest of the locale stays as it was.
void useUtf8CharacterType(std::vector<QByteArray>& env) {
    const QByteArray all = valueOf(env, "LC_ALL");
    const QByteArray ctype = valueOf(env, "LC_CTYPE");
    const QByteArray effective = !all.isEmpty()     ? all
                                 : !ctype.isEmpty() ? ctype
                                                    : valueOf(env, "LANG");
    const QByteArray lower = effective.toLower();
    if (lower.contains(".utf-8") || lower.contains(".utf8"))
        return;
    std::erase_if(env, [&](const QByteArray& line) {
        return line.startsWith("LC_CTYPE=") ||
               (!all.isEmpty() && (line.startsWith("LC_") || line.startsWith("LANG=")));
    });
    // LC_ALL would override the character type: its locale becomes the default instead.
    if (!all.isEmpty())
        env.push_back("LANG=" + all);
    env.push_back(QByteArray("LC_CTYPE=") + kUtf8CharacterType);
}

// The environment of the office: ours, without the bootstrap setting of this process's UNO
// runtime, which names the runtime rather than the office installation, with its temporary
// folder at tempFolder when one is given, and with a UTF-8 character type.
std::vector<QByteArray> officeEnvironment(const QString& tempFolder) {
    std::vector<QByteArray> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        if (line.startsWith("URE_BOOTSTRAP="))
            continue;
        if (!tempFolder.isEmpty() && line.startsWith("TMPDIR="))
            continue;
        env.push_back(line);
    }
    if (!tempFolder.isEmpty())
        env.push_back("TMPDIR=" + QFile::encodeName(tempFolder));
    useUtf8CharacterType(env);
    return env;
}

// Reads the state and process group of /proc/<pid>/stat; false when the process is gone.
bool readStat(const QString& pid, char* state, long* pgrp) {
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.read(4096);
    // The command name may hold blanks and parentheses: the fields follow its last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields[0].isEmpty())
        return false;
    bool ok = false;
    *state = fields[0].at(0);
    *pgrp = fields[2].toLong(&ok);
    return ok;
}

// Calls visit with the pid of every live member of the group (zombies do not count) until it
// returns false.
void forEachLiveMember(pid_t pgid, const std::function<bool(const QString&)>& visit) {
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric)
            continue;
        char state = 0;
        long pgrp = 0;
        if (readStat(pid, &state, &pgrp) && pgrp == pgid && state != 'Z' && state != 'X' &&
            !visit(pid))
            return;
    }
}

} // namespace

bool ProcessGroupHasLiveMember(pid_t pgid) {
    if (pgid <= 0)
        return false;
    if (kill(-pgid, 0) != 0 && errno == ESRCH)
        return false;
    // kill() also succeeds for a group of zombies that nobody reaps; look at each member.
    bool live = false;
    forEachLiveMember(pgid, [&](const QString&) {
        live = true;
        return false;
    });
    return live;
}

std::int64_t ProcessGroupResidentBytes(pid_t pgid) {
    if (pgid <= 0)
        return 0;
    static const std::int64_t pageSize = sysconf(_SC_PAGESIZE);
    std::int64_t total = 0;
    forEachLiveMember(pgid, [&](const QString& pid) {
        // statm: total program size, then resident pages.
        QFile statm(QStringLiteral("/proc/") + pid + QStringLiteral("/statm"));
        if (statm.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = statm.read(256).split(' ');
            if (fields.size() > 1)
                total += fields[1].toLongLong() * pageSize;
        }
        return true;
    });
    return total;
}

bool OfficeProcess::start(const QString& program, const QStringList& arguments,
                          const QString& tempFolder, QString* error) {
    if (m_leader > 0) {
        *error = QStringLiteral("process already started");
        return false;
    }
    std::vector<QByteArray> argStore;
    argStore.push_back(QFile::encodeName(program));
    for (const QString& arg : arguments)
        argStore.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = officeEnvironment(tempFolder);
    std::vector<char*> envp;
    for (QByteArray& entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = QStringLiteral("cannot start %1: %2")
                     .arg(program, QString::fromLocal8Bit(strerror(rc)));
        return false;
    }
    m_leader = pid;
    return true;
}

bool OfficeProcess::groupAlive() const {
    return ProcessGroupHasLiveMember(m_leader);
}

void OfficeProcess::endGroup() {
    if (m_leader <= 0)
        return;
    // SIGKILL also ends members that are stopped or hang in a call.
    kill(-m_leader, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + kGroupEndWait;
    while (ProcessGroupHasLiveMember(m_leader) && std::chrono::steady_clock::now() < until) {
        kill(-m_leader, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only now may the group id be given out again.
    int status = 0;
    while (waitpid(m_leader, &status, 0) < 0 && errno == EINTR) {
    }
    m_leader = -1;
}

} // namespace mendora::platform::office
