/*
 * Tests the Word probes: IsWordBefore2007, which reads the version once and compares the whole
 * version text; IsWordInstalled, which reports whether an instance can be created; and
 * TerminateWord. A probe that gets its answer quits the instance it created, and a raising Quit
 * leaves that answer unchanged.
 */
#include "docsalvage/WordProbes.h"
#include "docsalvage/WordProcessControl.h"
#include "tests/support/FakeWordServer.h"

#include <gtest/gtest.h>

namespace mendora {
namespace {

using test::FakeWordServer;

TEST(IsWordBefore2007, ComparesTheWholeVersionText) {
    const struct {
        const char* version;
        bool before2007;
    } cases[] = {
        {"11.0", true},   {"1.1a", true},  {"1.0", true},   {"8.5", true},
        {"10.0", true},   {"12.0", false}, {"16.0", false}, {"11", false},
        {"11.0 ", false}, {"1.1A", false}, {"", false},     {"7.4.7.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FakeWordServer fake;
        fake.setVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(IsWordBefore2007(), c.before2007);
        // Exactly one instance is created, its version is read once, and it is then quit.
        EXPECT_EQ(fake.trace(), (QStringList{"create", "Application.24", "Application.1105"}));
    }
}

// Whenever no version can be read, the answer is true, and after a failed version call Quit is not
// attempted.
TEST(IsWordBefore2007, IsTrueWhenWordIsAbsentOrItsVersionCannotBeRead) {
    {
        FakeWordServer fake;
        fake.failAt("Application", 24);
        EXPECT_TRUE(IsWordBefore2007());
        EXPECT_EQ(fake.count("Application", 1105), 0) << "Word is not told to quit";
    }
    {
        FakeWordServer fake;
        fake.setCreationFails(true);
        EXPECT_TRUE(IsWordBefore2007());
    }
    {
        FakeWordServer fake;
        fake.setVersion("11.0");
        fake.failAt("Application", 1105);
        EXPECT_TRUE(IsWordBefore2007()) << "a failed Quit does not stop the comparison";
    }
    {
        // No watcher runs: the query's own deadline ends it.
        FakeWordServer fake;
        // The query deadline of 100 ends the hung version call. It counts as one hung call, and
        // none is left hanging.
        test::ScopedCallDeadline deadline(100);
        fake.hangAt("Application", 24);
        EXPECT_TRUE(IsWordBefore2007());
        EXPECT_EQ(fake.hungCalls(), 1);
        EXPECT_EQ(fake.hangingCalls(), 0);
    }
}

TEST(IsWordInstalled, IsTrueWhenWordCanBeCreated) {
    const struct {
        const char* name;
        bool creationFails;
        bool quitFails;
        bool installed;
    } cases[] = {
        {"plain", false, false, true},
        {"Quit raises", false, true, true},
        {"creation fails", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWordServer fake;
        fake.setCreationFails(c.creationFails);
        if (c.quitFails)
            fake.failAt("Application", 1105);
        EXPECT_EQ(IsWordInstalled(), c.installed);
        if (c.installed) {
            // Quit is issued once with three omitted arguments, even in the case where it raises.
            ASSERT_EQ(fake.count("Application", 1105), 1);
            EXPECT_EQ(test::Describe(fake.calls("Application", 1105)[0].args),
                      (QStringList{"Missing", "Missing", "Missing"}));
        }
    }
}

TEST(WordProbes, WithoutTheOfficeModuleWordIsAbsent) {
    test::ScopedOfficeModule module("/nonexistent/libmendora_office.so");
    EXPECT_FALSE(IsWordInstalled());
    EXPECT_TRUE(IsWordBefore2007());
    EXPECT_NO_THROW(TerminateWord());
}

TEST(TerminateWord, EndsTheInstancesThatTheServerStarted) {
    FakeWordServer fake;
    TerminateWord();
    TerminateWord();
    // Each TerminateWord call reaches the server, and neither creates an instance.
    EXPECT_EQ(fake.terminateCalls(), 2);
    EXPECT_EQ(fake.creations(), 0) << "ending instances starts none";
}

} // namespace
} // namespace mendora
