#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace mendora::test {

// A scratch folder for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/mendora-test-XXXXXX")) {}
    // The folder path without a trailing separator.
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

} // namespace mendora::test
