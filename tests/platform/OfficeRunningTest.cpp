/*
 * Checks how the user's office processes are found: UserOfficeProcesses reads a /proc-style table,
 * by default the real one, and keeps soffice.bin processes whose real user id is the caller's,
 * each with its process group. ForeignOfficeProcesses also drops the groups a Word server reports
 * as its own, and IsForeignOfficeRunning answers from that list. Fake tables, office processes and
 * Word servers drive the cases.
 */
#include "platform/OfficeRunning.h"
#include "tests/support/FakeOfficeProcess.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace mendora::platform {
namespace {

// True only when one entry has both this pid and this group, so a wrong group fails the check.
bool Lists(const std::vector<OfficeProcess>& processes, std::int64_t pid, std::int64_t group) {
    return std::any_of(processes.begin(), processes.end(),
                       [&](const OfficeProcess& p) { return p.pid == pid && p.group == group; });
}

// One entry of a process table laid out as /proc: its stat record and the real user id.
void AddProcess(const test::TempDir& table, const QString& pid, const QByteArray& stat,
                qint64 uid) {
    ASSERT_TRUE(QDir(table.path()).mkpath(pid));
    ASSERT_TRUE(test::WriteFile(table.file(pid + QStringLiteral("/stat")), stat));
    // The Uid line gives real, effective, saved and filesystem ids; the first two are set to uid.
    const QByteArray status =
        "Name:\tx\nUid:\t" + QByteArray::number(uid) + "\t" + QByteArray::number(uid) + "\t0\t0\n";
    ASSERT_TRUE(test::WriteFile(table.file(pid + QStringLiteral("/status")), status));
}

TEST(OfficeRunning, TableKeepsOnlyTheUsersOfficeProcessesWithTheirGroups) {
    test::TempDir table;
    const qint64 me = getuid();
    // Only 100 and 104 qualify: 101 is another user's, 102 and 103 have other names, 105's record
    // is cut short, self is no numeric entry, and 107 has no files, as if it ended between listing
    // and reading.
    AddProcess(table, QStringLiteral("100"), "100 (soffice.bin) S 1 100 100 0", me);
    AddProcess(table, QStringLiteral("101"), "101 (soffice.bin) S 1 101 101 0", me + 1);
    AddProcess(table, QStringLiteral("102"), "102 (soffice) S 1 102 102 0", me);
    AddProcess(table, QStringLiteral("103"), "103 (a) soffice.bin) S 1 103 103 0", me);
    // The fifth stat field is the process group, so 104 must be listed with group 77 rather than
    // its pid.
    AddProcess(table, QStringLiteral("104"), "104 (soffice.bin) S 1 77 77 0", me);
    AddProcess(table, QStringLiteral("105"), "105 (soffice.bin", me); // cut short
    AddProcess(table, QStringLiteral("self"), "106 (soffice.bin) S 1 106 106 0", me);
    ASSERT_TRUE(QDir(table.path()).mkpath(QStringLiteral("107"))); // ended while read

    const std::vector<OfficeProcess> found = UserOfficeProcesses(table.path());
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(Lists(found, 100, 100));
    EXPECT_TRUE(Lists(found, 104, 77));
}

TEST(OfficeRunning, MissingTableFindsNothing) {
    test::TempDir folder;
    EXPECT_TRUE(UserOfficeProcesses(folder.file(QStringLiteral("none"))).empty());
}

TEST(OfficeRunning, AnOfficeTheUserRunsCounts) {
    test::FakeOfficeProcess office;
    ASSERT_TRUE(office.isRunning());
    EXPECT_TRUE(Lists(UserOfficeProcesses(), office.pid(), office.group()));
    test::ScopedOfficeModule noModule("");
    EXPECT_TRUE(Lists(ForeignOfficeProcesses(), office.pid(), office.group()));
    EXPECT_TRUE(IsForeignOfficeRunning());
}

TEST(OfficeRunning, AnOfficeTheProgramStartedDoesNotCount) {
    test::FakeOfficeProcess office;
    ASSERT_TRUE(office.isRunning());
    test::FakeWordServer word;
    // The server claims the office's group beside another one, so that process leaves the foreign
    // list while UserOfficeProcesses still lists it.
    word.setOwnedProcessGroups({office.group() + 1, office.group()});
    EXPECT_TRUE(Lists(UserOfficeProcesses(), office.pid(), office.group()));
    EXPECT_FALSE(Lists(ForeignOfficeProcesses(), office.pid(), office.group()));
}

// The question comes before every batch; it must not bring the office component in.
TEST(OfficeRunning, AskingLoadsNoOfficeModule) {
#ifndef MENDORA_OFFICE_MODULE_PATH
    GTEST_SKIP() << "the office module is not built";
#else
    const QString module = QStringLiteral(MENDORA_OFFICE_MODULE_PATH);
    const auto loaded = [&module] {
        // A shared library the process has mapped shows up in /proc/self/maps under its file name.
        return test::ReadFile(QStringLiteral("/proc/self/maps"))
            .contains(QFile::encodeName(QFileInfo(module).fileName()));
    };
    // A module mapped already cannot be seen being loaded, so the test could not decide.
    if (loaded())
        GTEST_SKIP() << "the office module was loaded before this test";
    test::ScopedOfficeModule realModule(QFile::encodeName(module));
    // The answer is ignored; only whether the call mapped the module matters.
    IsForeignOfficeRunning();
    EXPECT_FALSE(loaded());
#endif
}

} // namespace
} // namespace mendora::platform
