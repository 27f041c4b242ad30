/*
 * Tests the automation layer: a process-wide registry that maps a program id to an object factory
 * and an optional process control, and the dispatch driver that wraps a created object and turns
 * every exception from its invoke into an AutomationFailure. The registry's state outlives each
 * test, so every test that registers under kTestProgId holds an Unregister guard that removes the
 * entry however the test ends. The Word.Application tests use ScopedOfficeModule to point the
 * office module at a given path and show that a registered Word server is asked before that
 * module.
 */
#include "platform/Automation.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mendora::platform {
namespace {

// A program id of the tests' own, so these registrations never collide with "Word.Application".
const QString kTestProgId = QStringLiteral("Mendora.TestServer");

// Answers every member with its dispatch id, or throws what it is told to.
class EchoObject : public AutomationObject {
public:
    // Each value picks what invoke raises; Other throws an int, which is neither an
    // AutomationFailure nor a std::exception.
    enum class Throw { Nothing, Failure, StdException, Other };
    explicit EchoObject(Throw t = Throw::Nothing) : m_throw(t) {}
    Variant invoke(int dispatchId, InvokeKind, const std::vector<Variant>&) override {
        switch (m_throw) {
        case Throw::Failure:
            throw AutomationFailure(QStringLiteral("Word refused"));
        case Throw::StdException:
            throw std::runtime_error("bridge disposed");
        case Throw::Other:
            throw 42;
        case Throw::Nothing:
            break;
        }
        // Returning the dispatch id shows that a call reached this object: invoke(7, ...) gives
        // number 7.
        return Variant::Int32(dispatchId);
    }

private:
    Throw m_throw;
};

// The registry test only compares this object's identity through processControl; the counter is
// never read there.
class CountingControl : public OfficeProcessControl {
public:
    void terminateStartedInstances() override { ++terminated; }
    void endOverdueInstances() override {}
    int terminated = 0;
};

// The destructor runs on every exit from a test body, a failed ASSERT included, so a registration
// never leaks into later tests.
struct Unregister {
    ~Unregister() { AutomationRegistry::unregisterServer(kTestProgId); }
};

TEST(AutomationRegistry, CreatesFromTheRegisteredFactoryUntilUnregistered) {
    Unregister cleanup;
    // An unknown program id gives a null object rather than an exception.
    EXPECT_EQ(AutomationRegistry::create(kTestProgId), nullptr);
    auto control = std::make_shared<CountingControl>();
    AutomationRegistry::registerServer(
        kTestProgId, [] { return std::make_shared<EchoObject>(); }, control);
    auto object = AutomationRegistry::create(kTestProgId);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->invoke(7, InvokeKind::Method, {}).number, 7);
    EXPECT_EQ(AutomationRegistry::processControl(kTestProgId), control);

    AutomationRegistry::unregisterServer(kTestProgId);
    EXPECT_EQ(AutomationRegistry::create(kTestProgId), nullptr);
    EXPECT_EQ(AutomationRegistry::processControl(kTestProgId), nullptr);
}

TEST(AutomationRegistry, AFactoryThatThrowsOrGivesNothingMeansCreationFails) {
    Unregister cleanup;
    // Registered through the two-argument form, without a process control.
    AutomationRegistry::registerServer(kTestProgId, []() -> std::shared_ptr<AutomationObject> {
        throw std::runtime_error("cannot start");
    });
    // The factory's exception is reported as false, and the driver stays null.
    COleDispatchDriver driver;
    EXPECT_FALSE(driver.CreateDispatch(kTestProgId));
    EXPECT_TRUE(driver.isNull());

    // Registering again under the same id replaces the earlier factory; a factory that returns
    // null also counts as a failed creation.
    AutomationRegistry::registerServer(kTestProgId, [] { return nullptr; });
    EXPECT_FALSE(driver.CreateDispatch(kTestProgId));
}

TEST(AutomationRegistry, WithoutAnOfficeModuleWordIsNotAvailable) {
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFile(dir.file("libmendora_office.so"), "not a shared library"));
    // An empty path, a missing file, a file that is no shared library and a directory: none of
    // them may yield a Word server or its process control.
    const QByteArray cases[] = {"", "/nonexistent/libmendora_office.so",
                                QFile::encodeName(dir.file("libmendora_office.so")),
                                QFile::encodeName(dir.path())};
    for (const QByteArray& path : cases) {
        SCOPED_TRACE(path.constData());
        test::ScopedOfficeModule module(path);
        EXPECT_EQ(AutomationRegistry::create(QStringLiteral("Word.Application")), nullptr);
        EXPECT_EQ(AutomationRegistry::processControl(QStringLiteral("Word.Application")), nullptr);
    }
}

TEST(AutomationRegistry, ARegisteredWordServerComesBeforeTheOfficeModule) {
    // The module path leads nowhere, so only the fake server can supply Word, and once the fake is
    // destroyed creation gives null again.
    test::ScopedOfficeModule module("/nonexistent/libmendora_office.so");
    {
        test::FakeWordServer fake;
        EXPECT_NE(AutomationRegistry::create(QStringLiteral("Word.Application")), nullptr);
        EXPECT_NE(AutomationRegistry::processControl(QStringLiteral("Word.Application")), nullptr);
        EXPECT_EQ(fake.creations(), 1);
    }
    EXPECT_EQ(AutomationRegistry::create(QStringLiteral("Word.Application")), nullptr);
}

TEST(COleDispatchDriver, AnEmptyDriverDoesNothingAndRaisesNothing) {
    COleDispatchDriver driver;
    Variant result;
    // With no object behind it, the driver returns an Empty variant for any id and arguments, and
    // does not throw.
    EXPECT_NO_THROW(result = driver.InvokeHelper(376, InvokeKind::Method, {Variant::Missing()}));
    EXPECT_EQ(result.type, Variant::Type::Empty);
}

TEST(COleDispatchDriver, EveryServerFailureArrivesAsAnAutomationFailure) {
    const struct {
        EchoObject::Throw what;
        const char* description;
    } cases[] = {
        {EchoObject::Throw::Failure, "Word refused"},
        {EchoObject::Throw::StdException, "bridge disposed"},
        {EchoObject::Throw::Other, "Unknown automation failure"},
    };
    for (const auto& c : cases) {
        COleDispatchDriver driver(std::make_shared<EchoObject>(c.what));
        // An int thrown by the object arrives with the fixed description "Unknown automation
        // failure".
        try {
            driver.InvokeHelper(1, InvokeKind::Method);
            ADD_FAILURE() << "no failure raised for " << c.description;
        } catch (const AutomationFailure& failure) {
            EXPECT_EQ(failure.description(), QString::fromLatin1(c.description));
        }
    }
}

TEST(COleDispatchDriver, CopiesShareTheObjectAndReleaseOnlyTheirOwnReference) {
    auto object = std::make_shared<EchoObject>();
    COleDispatchDriver first(object);
    COleDispatchDriver second = first;
    // Three owners (the local pointer, first and second) show that copying the driver shares the
    // object instead of cloning it.
    EXPECT_EQ(object.use_count(), 3);
    // Only first's reference is dropped: the count falls to 2 and second still reaches the object.
    first.ReleaseDispatch();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second.InvokeHelper(5, InvokeKind::PropertyGet).number, 5);
    EXPECT_EQ(object.use_count(), 2);
}

} // namespace
} // namespace mendora::platform
