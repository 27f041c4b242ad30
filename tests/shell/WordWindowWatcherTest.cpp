/*
 * Tests for CMainFrame's watcher: start and stop may be called on the UI thread or on a worker,
 * and in both cases isWatcherActive already reflects the call when it returns. A FakeWordServer
 * counts the end-overdue calls that arrive while the watcher runs, and HideWordWindows is driven
 * by hand to check which timer id acts.
 */
#include "shell/CMainFrame.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/ProcessEvents.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace mendora {
namespace {

using test::ProcessEventsUntil;

// Runs the call on a worker thread while the UI thread handles events; returns what the worker
// saw right after the call returned.
bool OnWorker(CMainFrame& frame, void (CMainFrame::*call)()) {
    // Set by the worker as its last step; the UI loop below keeps handling events in 10 ms slices
    // until it turns true, and join then makes activeAfterCall visible here.
    std::atomic<bool> done{false};
    bool activeAfterCall = false;
    std::thread worker([&] {
        (frame.*call)();
        activeAfterCall = frame.isWatcherActive();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    return activeAfterCall;
}

TEST(WordWindowWatcher, StartAndStopFromTheWorkerReturnOnceDone) {
    CMainFrame frame;
    EXPECT_FALSE(frame.isWatcherActive());
    EXPECT_TRUE(OnWorker(frame, &CMainFrame::start));
    EXPECT_TRUE(frame.isWatcherActive());
    EXPECT_FALSE(OnWorker(frame, &CMainFrame::stop));
    EXPECT_FALSE(frame.isWatcherActive());
}

TEST(WordWindowWatcher, StartAndStopOnTheUiThreadAreDirect) {
    CMainFrame frame;
    frame.start();
    EXPECT_TRUE(frame.isWatcherActive());
    frame.stop();
    EXPECT_FALSE(frame.isWatcherActive());
}

TEST(WordWindowWatcher, TicksEndOverdueInstances) {
    test::FakeWordServer fake;
    CMainFrame frame;
    frame.start();
    EXPECT_TRUE(ProcessEventsUntil([&] { return fake.overdueCalls() >= 2; }));
    frame.stop();
}

TEST(WordWindowWatcher, OnlyTimerFiveActs) {
    CMainFrame frame;
    frame.HideWordWindows(CMainFrame::kWordWatcherTimerId); // nothing registered: nothing to do
    test::FakeWordServer fake;
    // Another timer id must leave the fake's EndOverdue count at zero, while kWordWatcherTimerId
    // adds exactly one.
    frame.HideWordWindows(4);
    EXPECT_EQ(fake.overdueCalls(), 0);
    frame.HideWordWindows(CMainFrame::kWordWatcherTimerId);
    EXPECT_EQ(fake.overdueCalls(), 1);
}

} // namespace
} // namespace mendora
