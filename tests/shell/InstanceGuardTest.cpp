/*
 * Checks that a named instance guard lets only one holder have a name at a time, within one
 * process and across processes, and that an unusable name gives an error other than the refusal
 * code. The start-up tests set a guard error through g_instanceMutexError and record message boxes
 * through a swapped handler. The refusal code must stop start-up with one message, while another
 * error must let the main frame show.
 */
#include "shell/InstanceGuard.h"
#include "shell/CMainFrame.h"
#include "shell/CWordRepairApp.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mendora {
namespace {

// A name of the test's own, so a running program or another test never shares it.
QByteArray TestGuardName() {
    // A fresh UUID for each call keeps each test's name apart from the other tests' names and from
    // the program's own guard.
    return "MendoraTest/" + QUuid::createUuid().toByteArray();
}

TEST(InstanceGuard, SecondHolderInOneProcessIsRefusedUntilTheFirstLetsGo) {
    const QByteArray name = TestGuardName();
    auto first = std::make_unique<InstanceGuard>(name);
    ASSERT_TRUE(first->isHeld());
    EXPECT_EQ(first->error(), 0);

    const InstanceGuard second(name);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(second.error(), InstanceGuard::kAlreadyHeld);

    // Destroying the first guard releases the name, so a third guard on the same name is held.
    first.reset();
    const InstanceGuard third(name);
    EXPECT_TRUE(third.isHeld());
}

// The first instance runs in a child process that is killed without any clean-up.
TEST(InstanceGuard, KilledHolderInAnotherProcessLeavesNoStaleGuard) {
    const QByteArray name = TestGuardName();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the guard, reports 'y' or 'n' through the pipe, then waits in pause until
    // the parent kills it.
    if (child == 0) {
        // Only system calls between fork and exit.
        ::close(ready[0]);
        const InstanceGuard guard(name);
        const char state = guard.isHeld() ? 'y' : 'n';
        if (::write(ready[1], &state, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    // Blocking on the pipe means the child already holds the guard before the parent tries a
    // second one.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(state, 'y');

    {
        const InstanceGuard second(name);
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(second.error(), InstanceGuard::kAlreadyHeld);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const InstanceGuard next(name);
    EXPECT_TRUE(next.isHeld());
}

TEST(InstanceGuard, UnusableNameIsNoGuardAndNoRefusal) {
    // A 200-byte name must give neither a held guard nor the refusal code, only some other nonzero
    // error.
    const InstanceGuard guard(QByteArray(200, 'x'));
    EXPECT_FALSE(guard.isHeld());
    EXPECT_NE(guard.error(), 0);
    EXPECT_NE(guard.error(), InstanceGuard::kAlreadyHeld);
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousHandler = SetMessageBoxHandler([this](const ShownMessage& message) {
            m_messages.append(message.text);
            return QMessageBox::Yes;
        });
    }
    void TearDown() override {
        // Resetting the global keeps a forced error from reaching later tests' start-ups.
        g_instanceMutexError = 0;
        SetMessageBoxHandler(m_previousHandler);
    }

    QStringList m_messages;
    MessageBoxHandler m_previousHandler;
};

TEST_F(StartUp, SecondStartShowsTheMessageAndCreatesNoWindow) {
    g_instanceMutexError = InstanceGuard::kAlreadyHeld;
    CWordRepairApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Another instance of program is running.")});
    EXPECT_EQ(app.mainFrame(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CMainFrame*>(widget), nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
}

// A guard that could not be set up (here: refused for another reason) lets the program start.
TEST_F(StartUp, GuardThatCouldNotBeSetUpLetsStartUpGoOn) {
    g_instanceMutexError = EACCES;
    CWordRepairApp app;
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(m_messages.isEmpty());
    ASSERT_NE(app.mainFrame(), nullptr);
    EXPECT_TRUE(app.mainFrame()->isVisible());
}

} // namespace
} // namespace mendora
