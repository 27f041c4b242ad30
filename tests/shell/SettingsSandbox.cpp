#include "tests/support/TempDir.h"

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace mendora::test {
namespace {

// Every window test reads and writes the program's per-user settings: they go to a scratch
// folder, never to the settings of the user who runs the tests.
class SettingsSandbox : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        QStandardPaths::setTestModeEnabled(true);
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_dir->path());
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<TempDir> m_dir;
};

[[maybe_unused]] ::testing::Environment* const g_settingsSandbox =
    ::testing::AddGlobalTestEnvironment(new SettingsSandbox);

} // namespace
} // namespace mendora::test
