// Every automation call has a deadline of its own: past it the server is told to end the call,
// wherever the call runs and whatever watcher runs or not.

#include "platform/Automation.h"
#include "platform/CallDeadline.h"
#include "tests/support/FakeWordServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace mendora::platform {
namespace {

const QString kWord = QStringLiteral("Word.Application");
constexpr int kVersion = 24;

TEST(CallDeadline, IsTwoMinutesUnlessSetInTheEnvironment) {
    EXPECT_EQ(CallDeadline(), std::chrono::seconds(120));
    {
        test::ScopedCallDeadline shortened(250);
        EXPECT_EQ(CallDeadline(), std::chrono::milliseconds(250));
    }
    test::ScopedCallDeadline nonsense(0);
    EXPECT_EQ(CallDeadline(), std::chrono::seconds(120));
}

// No timer, no window: the call mechanism alone ends the hung call, which then fails, and the
// next call on the same server works.
TEST(WatchedCall, AHungCallFailsOnceItsDeadlinePassed) {
    test::FakeWordServer fake;
    fake.hangAt(QStringLiteral("Application"), kVersion, 1);
    test::ScopedCallDeadline deadline(100);
    COleDispatchDriver app;
    ASSERT_TRUE(app.CreateDispatch(kWord));
    auto call = std::async(std::launch::async, [&] {
        try {
            app.InvokeHelper(kVersion, InvokeKind::PropertyGet);
        } catch (const AutomationFailure& failure) {
            return failure.description();
        }
        return QString();
    });
    // Generous, so that a fault fails the test instead of hanging it.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(call.get(), QStringLiteral("The remote procedure call failed."));
    EXPECT_EQ(fake.hungCalls(), 1);
    EXPECT_GE(fake.overdueCalls(), 1);
    EXPECT_EQ(app.InvokeHelper(kVersion, InvokeKind::PropertyGet).text, QStringLiteral("16.0"));
}

TEST(WatchedCall, CallsWithinTheDeadlineAreLeftAlone) {
    test::FakeWordServer fake;
    COleDispatchDriver app;
    ASSERT_TRUE(app.CreateDispatch(kWord));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(app.InvokeHelper(kVersion, InvokeKind::PropertyGet).text, QStringLiteral("16.0"));
    EXPECT_EQ(fake.overdueCalls(), 0);
}

} // namespace
} // namespace mendora::platform
