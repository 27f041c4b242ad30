#pragma once

#include "tests/support/TempDir.h"

#include <QByteArray>

namespace mendora::test {

// Points $TMPDIR at a scratch folder for the object's life, so the program's per-user temporary
// folder (and the engines' clean-up of it) stays away from any other run. Declare it before the
// objects that use the temporary folder, so it outlives them.
class PrivateTempEnv {
public:
    PrivateTempEnv() : m_hadOld(qEnvironmentVariableIsSet("TMPDIR")), m_old(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~PrivateTempEnv() {
        if (m_hadOld)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    PrivateTempEnv(const PrivateTempEnv&) = delete;
    PrivateTempEnv& operator=(const PrivateTempEnv&) = delete;

    QString path() const { return m_dir.path(); }

private:
    bool m_hadOld;
    QByteArray m_old;
    TempDir m_dir;
};

} // namespace mendora::test
