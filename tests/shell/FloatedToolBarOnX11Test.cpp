// Where a floated toolbar comes back after a restart, on a real X server with a window manager:
// only a window manager decides how the program's windows are stacked. The program runs in a
// child process of this test on an Xvfb display with openbox; the test skips, saying why, where
// either is missing.

#include "shell/CMainFrame.h"
#include "shell/CWordRepairApp.h"
#include "shell/MessageBox.h"
#include "shell/Workspace.h"
#include "tests/shell/FloatToolBar.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#ifdef MENDORA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <functional>
#include <optional>

namespace mendora {
namespace {

// Set in the child's environment: the settings folder it starts the program on.
constexpr char kChildSettingsVariable[] = "MENDORA_TEST_FRAME_SETTINGS";
constexpr int kDeadlineMs = 30000;
constexpr int kPollMs = 20;
constexpr QPoint kFloatedAt(300, 400);

// The child: the program's start-up on the parent's display, until the parent ends it.
void RunProgramForParent(const QString& settingsFolder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    CWordRepairApp app;
    ASSERT_TRUE(app.InitInstance());
    QApplication::exec();
}

// What the saved layout and the X server are checked against: where the bar floated.
std::optional<QRect> SaveLayoutWithAFloatedToolBar() {
    QSettings(RegistryKeyName(), ProfileName()).clear();
    CWordRepairApp app;
    if (!app.InitInstance())
        return std::nullopt;
    CMainFrame* frame = app.mainFrame();
    if (!QTest::qWaitForWindowExposed(frame))
        return std::nullopt;
    test::FloatToolBar(frame->m_toolBar);
    if (!frame->m_toolBar->isFloating())
        return std::nullopt;
    // Left on the part of the screen that every display of the test has.
    frame->m_toolBar->move(kFloatedAt);
    const QRect floated = frame->m_toolBar->geometry();
    frame->CloseWithoutQuestion();
    return floated;
}

bool WaitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(kDeadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Ends a process that this test started, and waits for it.
struct ProcessEnd {
    void operator()(QProcess* process) const {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        delete process;
    }
};
using OwnedProcess = std::unique_ptr<QProcess, ProcessEnd>;

OwnedProcess StartProcess(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment) {
    OwnedProcess process(new QProcess);
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    return process;
}

#ifdef MENDORA_HAVE_X11

// A connection to the test's X server, with what the window manager says about its windows.
class XClient {
public:
    explicit XClient(const QString& name) : m_display(XOpenDisplay(name.toLocal8Bit().data())) {}
    ~XClient() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The window property's values, 32 bits each; empty when it is not set.
    QList<unsigned long> property(Window window, const char* name, Atom type) const {
        QList<unsigned long> values;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, atom(name), 0, 1024, False, type, &actualType,
                               &format, &count, &remaining, &data) == Success &&
            data && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.append(items[i]);
        }
        if (data)
            XFree(data);
        return values;
    }

    bool hasWindowManager() const {
        return !property(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
    }

    // The managed windows, bottom first.
    QList<unsigned long> stacking() const {
        return property(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    }

    QString name(Window window) const {
        char* text = nullptr;
        QString result;
        if (XFetchName(m_display, window, &text) && text)
            result = QString::fromLocal8Bit(text);
        if (text)
            XFree(text);
        return result;
    }

    // The managed window of that name; 0 when there is none (yet).
    Window managed(const QString& windowName) const {
        for (const unsigned long window : stacking())
            if (name(window) == windowName)
                return window;
        return 0;
    }

    bool isMaximised(Window window) const {
        const QList<unsigned long> state = property(window, "_NET_WM_STATE", XA_ATOM);
        return state.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
               state.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }

    // Where the window's top-left corner is on the screen.
    QPoint position(Window window) const {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // Asks the window manager to activate the window, as a click on it does (raising it), and
    // returns once the window manager has dealt with the request.
    bool activate(Window window) {
        sendToWindowManager(window, "_NET_ACTIVE_WINDOW", kSourcePager);
        return sync();
    }

    // Returns once the window manager has dealt with every request made before. It answers a
    // request for frame extents on a window of this client by setting a property on it, and it
    // handles requests in order, so once the answer is there, the earlier ones are done too.
    bool sync() {
        const Window marker = XCreateSimpleWindow(m_display, root(), 0, 0, 1, 1, 0, 0, 0);
        sendToWindowManager(marker, "_NET_REQUEST_FRAME_EXTENTS", 0);
        const bool answered =
            WaitFor([&] { return !property(marker, "_NET_FRAME_EXTENTS", XA_CARDINAL).isEmpty(); });
        XDestroyWindow(m_display, marker);
        XFlush(m_display);
        return answered;
    }

private:
    static constexpr long kSourcePager = 2;

    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    void sendToWindowManager(Window window, const char* message, long first) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        event.xclient.data.l[0] = first;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(m_display);
    }

    Display* m_display;
};

// An Xvfb display of its own with openbox managing it, for the test's lifetime.
class XDisplayWithWindowManager {
public:
    explicit XDisplayWithWindowManager(const QString& configFolder) {
        m_server = StartProcess(QStringLiteral("Xvfb"),
                                {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp")},
                                QProcessEnvironment::systemEnvironment());
        // Xvfb picks a free display and writes its number once it takes connections.
        if (!WaitFor([&] {
                m_server->waitForReadyRead(kPollMs);
                return m_server->canReadLine() || m_server->state() == QProcess::NotRunning;
            }) ||
            !m_server->canReadLine())
            return;
        m_name = QLatin1Char(':') + QString::fromLatin1(m_server->readLine().trimmed());
        m_client = std::make_unique<XClient>(m_name);
        if (!m_client->isOpen())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        // The window manager's default configuration, not one of the user who runs the tests,
        // and nothing written to that user's folders.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), configFolder);
        m_windowManager =
            StartProcess(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment);
        m_ready = WaitFor([&] { return m_client->hasWindowManager(); });
    }
    ~XDisplayWithWindowManager() {
        m_client.reset();
        m_windowManager.reset();
        m_server.reset();
    }

    bool isReady() const { return m_ready; }
    const QString& name() const { return m_name; }
    XClient& client() { return *m_client; }

private:
    OwnedProcess m_server;
    OwnedProcess m_windowManager;
    std::unique_ptr<XClient> m_client;
    QString m_name;
    bool m_ready = false;
};

#endif

// Why the test cannot run here; empty when it can.
QString MissingForTheTest() {
#ifndef MENDORA_HAVE_X11
    return QStringLiteral("built without the X11 client library");
#else
    for (const char* program : {"Xvfb", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqxcb.so");
    if (!QFileInfo::exists(plugin))
        return QStringLiteral("the toolkit's X11 platform plugin is not installed");
    return {};
#endif
}

TEST(FloatedToolBar, ComesBackAboveItsMaximisedMainWindowWhereItWas) {
    if (const QString folder = qEnvironmentVariable(kChildSettingsVariable); !folder.isEmpty()) {
        RunProgramForParent(folder);
        return;
    }
    if (const QString missing = MissingForTheTest(); !missing.isEmpty())
        GTEST_SKIP() << "needs an X server and a window manager: " << missing.toStdString();
#ifdef MENDORA_HAVE_X11
    // Floated and closed here; the layout is saved with the settings.
    const std::optional<QRect> floated = SaveLayoutWithAFloatedToolBar();
    ASSERT_TRUE(floated);
    const QString settingsFile = QSettings(RegistryKeyName(), ProfileName()).fileName();
    ASSERT_TRUE(QFileInfo::exists(settingsFile));
    QDir settingsFolder = QFileInfo(settingsFile).dir();
    ASSERT_TRUE(settingsFolder.cdUp());

    test::TempDir scratch;
    XDisplayWithWindowManager x(scratch.path());
    ASSERT_TRUE(x.isReady()) << "Xvfb with openbox did not start";

    // Started again, on the X server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kChildSettingsVariable), settingsFolder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromLatin1(self->test_suite_name()), QString::fromLatin1(self->name()));
    OwnedProcess program =
        StartProcess(QCoreApplication::applicationFilePath(), {filter}, environment);

    XClient& client = x.client();
    Window mainWindow = 0;
    Window toolBar = 0;
    // Both are on the screen and the window manager has given the main window its place.
    ASSERT_TRUE(WaitFor([&] {
        mainWindow = client.managed(ApplicationTitle());
        toolBar = client.managed(QStringLiteral("Standard"));
        return (mainWindow && toolBar && client.isMaximised(mainWindow)) ||
               program->state() == QProcess::NotRunning;
    })) << "the program's windows did not come up";
    ASSERT_NE(program->state(), QProcess::NotRunning)
        << program->readAllStandardError().toStdString();
    ASSERT_TRUE(client.sync());

    const auto toolBarAbove = [&] {
        const QList<unsigned long> order = client.stacking();
        return order.indexOf(toolBar) > order.indexOf(mainWindow);
    };
    EXPECT_TRUE(toolBarAbove());
    EXPECT_EQ(client.position(toolBar), floated->topLeft());
    // A click on the main window raises it; the toolbar stays above it.
    ASSERT_TRUE(client.activate(mainWindow));
    EXPECT_TRUE(toolBarAbove());
#endif
}

} // namespace
} // namespace mendora
