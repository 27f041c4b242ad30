/*
 * Stands in for an office automation server in tests: the constructor registers, under kProgId, a
 * factory that makes Application objects and a process control, both sharing one State behind a
 * mutex. Each FakeObject call is logged, counted per object and dispatch id, checked against the
 * rules that tests add with failAt, nullAt and hangAt, then answered from the kMembers table,
 * which hands out child objects by kind. Hanging calls block on a condition variable until the
 * control's end calls or endHungCalls release them, and the query methods read copies of the log
 * and state.
 */
#include "tests/support/FakeWordServer.h"

#include "platform/CallDeadline.h"
#include "platform/LoadJudge.h"
#include "platform/TextFileDecoding.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace mendora::test {

using platform::AutomationFailure;
using platform::InvokeKind;
using platform::Variant;

namespace {

const QString kProgId = QStringLiteral("Word.Application");

// A scripted outcome for calls on one object kind and dispatch id; nth 0 applies to every call,
// otherwise only to the nth call counted for that pair.
struct Rule {
    enum class Action { Fail, Null, Hang };
    QString object;
    int dispatchId;
    int nth;
    Action action;
    QString description;
};

// One call that stopped answering.
struct Hang {
    // Taken when the hang is created, so endHangs can tell overdue hangs by comparing against
    // platform::CallDeadline().
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool ended = false;
};

// What each member is, and what it gives.
struct Member {
    const char* object;
    int dispatchId;
    InvokeKind kind;
    const char* gives; // object kind returned, or nullptr
    int fileArg;       // index of a file argument that must exist, or -1
};

// The members the fake answers; any other object, dispatch id and invoke kind fails as an unknown
// name. Example: Documents 19 as a method returns a Document and needs argument 0 to name an
// existing file.
constexpr Member kMembers[] = {
    {"Application", 6, InvokeKind::PropertyGet, "Documents", -1},
    {"Application", 5, InvokeKind::PropertyGet, "Selection", -1},
    {"Application", 23, InvokeKind::PropertyPut, nullptr, -1},
    {"Application", 24, InvokeKind::PropertyGet, nullptr, -1},
    {"Application", 1105, InvokeKind::Method, nullptr, -1},
    {"Documents", 14, InvokeKind::Method, "Document", -1},
    {"Documents", 19, InvokeKind::Method, "Document", 0},
    {"Document", 68, InvokeKind::PropertyGet, "InlineShapes", -1},
    {"Document", 1105, InvokeKind::Method, nullptr, -1},
    {"Document", 376, InvokeKind::Method, nullptr, -1},
    {"Selection", 0, InvokeKind::PropertyPut, nullptr, -1},
    {"Selection", 3, InvokeKind::PropertyPut, nullptr, -1},
    {"Selection", 400, InvokeKind::PropertyGet, "Range", -1},
    {"Selection", 123, InvokeKind::Method, nullptr, 0},
    {"Range", 5, InvokeKind::PropertyGet, "Font", -1},
    {"Font", 142, InvokeKind::PropertyPut, nullptr, -1},
    {"InlineShapes", 100, InvokeKind::Method, "InlineShape", 0},
};

const Member* findMember(const QString& object, int dispatchId, InvokeKind kind) {
    for (const Member& m : kMembers) {
        if (object == QLatin1String(m.object) && m.dispatchId == dispatchId && m.kind == kind)
            return &m;
    }
    return nullptr;
}

} // namespace

// Shared through shared_ptr by the server, every FakeObject and the FakeControl, so objects a test
// still holds keep it alive after the server is gone; its fields are read and written with the
// mutex held.
struct FakeWordServer::State {
    mutable std::mutex mutex;
    std::vector<Rule> rules;
    // Calls so far per object kind and dispatch id, whatever the invoke kind; a rule's nth is
    // compared against this.
    std::map<std::pair<QString, int>, int> counts;
    std::vector<Call> log;
    QString version = QStringLiteral("16.0");
    bool creationFails = false;
    QByteArray saveContent = QByteArrayLiteral("Fake Word document\r\n");
    int instances = 0;
    QStringList insertedTexts;
    std::vector<std::int64_t> ownedGroups;
    std::function<void(const QString&)> openObserver;
    // std::list so each hanging call keeps a stable iterator to its own entry while others are
    // added and erased.
    std::list<Hang> hanging;
    std::condition_variable hangEnded;
    // Every call that ever hung; unlike hanging, it never goes down.
    int hung = 0;

    // With the mutex held.
    void endHangs(bool overdueOnly) {
        const auto now = std::chrono::steady_clock::now();
        for (Hang& hang : hanging) {
            // With overdueOnly, only hangs older than the call deadline end; either way every
            // waiter wakes and rechecks its own flag.
            if (!overdueOnly || now - hang.started > platform::CallDeadline())
                hang.ended = true;
        }
        hangEnded.notify_all();
    }
    std::function<QString(const QString&)> loadedText;
};

namespace {

class FakeObject : public platform::AutomationObject {
public:
    FakeObject(std::shared_ptr<FakeWordServer::State> state, QString kind, int instance)
        : m_state(std::move(state)), m_kind(std::move(kind)), m_instance(instance) {}

    Variant invoke(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override {
        FakeWordServer::State& s = *m_state;
        bool readWrongBytes = false;
        // Only Documents 19 with a string path reaches the observer and the loaded-text check; the
        // hooks are copied under the lock.
        if (m_kind == QLatin1String("Documents") && dispatchId == 19 && !args.empty() &&
            args[0].type == Variant::Type::String) {
            std::function<void(const QString&)> observer;
            std::function<QString(const QString&)> loadedText;
            {
                std::lock_guard lock(s.mutex);
                observer = s.openObserver;
                loadedText = s.loadedText;
            }
            // Outside the lock: they may ask the fake what happened so far.
            if (observer)
                observer(args[0].text);
            // The verdict is held until after logging and the rule checks, so a rejected open
            // still appears in the log and a rule can still fail, null or hang it.
            readWrongBytes =
                loadedText && readFromWrongBytes(loadedText(args[0].text), args[0].text);
        }
        std::unique_lock lock(s.mutex);
        FakeWordServer::Call call;
        call.event = FakeWordServer::Call::Event::Invoke;
        call.instance = m_instance;
        call.object = m_kind;
        call.dispatchId = dispatchId;
        call.kind = kind;
        call.args = args;
        s.log.push_back(call);
        // Counted before the rules run: the second call to Document 376 sees n = 2, so a rule with
        // nth 2 fires on it and not on the first.
        const int n = ++s.counts[{m_kind, dispatchId}];
        // Rules are tried in the order added, and the first match decides the call: Fail throws,
        // Null returns, and Hang throws once released.
        for (const Rule& r : s.rules) {
            if (r.object != m_kind || r.dispatchId != dispatchId || (r.nth != 0 && r.nth != n))
                continue;
            switch (r.action) {
            case Rule::Action::Fail:
                throw AutomationFailure(r.description);
            case Rule::Action::Null:
                return Variant::Object(nullptr);
            case Rule::Action::Hang:
                hang(lock);
            }
        }

        const Member* member = findMember(m_kind, dispatchId, kind);
        if (!member)
            throw AutomationFailure(
                QStringLiteral("Unknown name: %1.%2").arg(m_kind).arg(dispatchId));
        // The named file argument must be a string naming an existing regular file, else the call
        // fails as File not found.
        if (member->fileArg >= 0) {
            const size_t i = static_cast<size_t>(member->fileArg);
            if (i >= args.size() || args[i].type != Variant::Type::String ||
                !QFileInfo(args[i].text).isFile())
                throw AutomationFailure(QStringLiteral("File not found"));
        }
        if (readWrongBytes)
            throw AutomationFailure(QStringLiteral("Word was unable to read this document."));
        // Application 24 answers with the version that setVersion set, 16.0 by default.
        if (m_kind == QLatin1String("Application") && dispatchId == 24)
            return Variant::String(s.version);
        // A save writes saveContent to the path in argument 0; the member gives nothing, so the
        // call then returns empty.
        if (m_kind == QLatin1String("Document") && dispatchId == 376)
            save(args, s.saveContent);
        // Selection 123 decodes the file at argument 0 and records its text; args[0] is a string
        // here because the file check above has passed for it.
        if (m_kind == QLatin1String("Selection") && dispatchId == 123)
            s.insertedTexts.append(readInserted(args[0].text));
        // Each returned object is a new FakeObject of the given kind sharing the state and the
        // instance number.
        if (member->gives)
            return Variant::Object(std::make_shared<FakeObject>(
                m_state, QString::fromLatin1(member->gives), m_instance));
        return {};
    }

private:
    // Waits until the call is ended from outside, then fails as a call into a killed process.
    [[noreturn]] void hang(std::unique_lock<std::mutex>& lock) {
        FakeWordServer::State& s = *m_state;
        // The hung count rises at once; the hanging entry lives only until the wait ends.
        ++s.hung;
        const auto mine = s.hanging.emplace(s.hanging.end());
        // wait releases the mutex while blocked, so other calls and the end methods can run; the
        // predicate guards against spurious wakeups.
        s.hangEnded.wait(lock, [&] { return mine->ended; });
        s.hanging.erase(mine);
        throw AutomationFailure(QStringLiteral("The remote procedure call failed."));
    }

    // The text file as the office component reads it.
    static QString readInserted(const QString& path) {
        QFile file(path);
        // A file that cannot be opened fails the whole Selection 123 call.
        if (!file.open(QIODevice::ReadOnly))
            throw AutomationFailure(QStringLiteral("Cannot read ") + path);
        return platform::DecodeTextFile(file.readAll());
    }

    // The office component's judge of a load of a Word 97-2003 file, for a file that exists.
    static bool readFromWrongBytes(const QString& text, const QString& path) {
        // False for a path that is not an existing file; otherwise the loaded text is judged as
        // Windows-1252 eight-bit text.
        return QFileInfo(path).isFile() && platform::ReadFromWrongBytes(platform::JudgeLoadedText(
                                               text, path, platform::EightBitText::Windows1252));
    }

    static void save(const std::vector<Variant>& args, const QByteArray& content) {
        if (args.empty() || args[0].type != Variant::Type::String)
            throw AutomationFailure(QStringLiteral("Bad file name"));
        QFile file(args[0].text);
        // Truncate replaces any earlier file; a short write fails the same way an open failure
        // does.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size())
            throw AutomationFailure(QStringLiteral("Cannot save ") + args[0].text);
    }

    std::shared_ptr<FakeWordServer::State> m_state;
    QString m_kind;
    int m_instance;
};

class FakeControl : public platform::OfficeProcessControl {
public:
    explicit FakeControl(std::shared_ptr<FakeWordServer::State> state)
        : m_state(std::move(state)) {}
    // A call that runs while the instances are ended holds its process, which is ended with it.
    void terminateStartedInstances() override {
        // Terminate and end-all release every hang; only endOverdueInstances passes overdueOnly.
        record(FakeWordServer::Call::Event::Terminate, false);
    }
    void endOverdueInstances() override { record(FakeWordServer::Call::Event::EndOverdue, true); }
    void endAllProcesses() override { record(FakeWordServer::Call::Event::EndAll, false); }
    std::vector<std::int64_t> ownedProcessGroups() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->ownedGroups;
    }

private:
    // Logs only the event kind, then ends hangs under the same lock, so a released call that
    // resumes finds the event already in the log.
    void record(FakeWordServer::Call::Event event, bool overdueOnly) {
        std::lock_guard lock(m_state->mutex);
        FakeWordServer::Call call;
        call.event = event;
        m_state->log.push_back(call);
        m_state->endHangs(overdueOnly);
    }
    std::shared_ptr<FakeWordServer::State> m_state;
};

} // namespace

QString FakeWordServer::Call::name() const {
    switch (event) {
    case Event::Create:
        return QStringLiteral("create");
    case Event::Terminate:
        return QStringLiteral("terminate");
    case Event::EndOverdue:
        return QStringLiteral("endOverdue");
    case Event::EndAll:
        return QStringLiteral("endAll");
    case Event::Invoke:
        break;
    }
    // Invoke events print as object and dispatch id, for example Document.376.
    return object + QLatin1Char('.') + QString::number(dispatchId);
}

FakeWordServer::FakeWordServer() : m_state(std::make_shared<State>()) {
    // The factory and the control each keep their own reference to the state.
    std::shared_ptr<State> state = m_state;
    platform::AutomationRegistry::registerServer(
        kProgId,
        [state]() -> std::shared_ptr<platform::AutomationObject> {
            std::lock_guard lock(state->mutex);
            // With setCreationFails(true) the factory yields nullptr and logs nothing.
            if (state->creationFails)
                return nullptr;
            Call call;
            call.event = Call::Event::Create;
            // Instances are numbered from 1 in creation order, and every object reached from this
            // one carries that number.
            call.instance = ++state->instances;
            state->log.push_back(call);
            return std::make_shared<FakeObject>(state, QStringLiteral("Application"),
                                                call.instance);
        },
        std::make_shared<FakeControl>(state));
}

FakeWordServer::~FakeWordServer() {
    platform::AutomationRegistry::unregisterServer(kProgId);
    // A call still hanging would outlive the server's script.
    endHungCalls();
}

void FakeWordServer::failAt(const QString& object, int dispatchId, int nth,
                            const QString& description) {
    std::lock_guard lock(m_state->mutex);
    // Rules are never removed; since the first match ends a call, one added twice acts as once.
    m_state->rules.push_back({object, dispatchId, nth, Rule::Action::Fail, description});
}

void FakeWordServer::nullAt(const QString& object, int dispatchId, int nth) {
    std::lock_guard lock(m_state->mutex);
    m_state->rules.push_back({object, dispatchId, nth, Rule::Action::Null, {}});
}

void FakeWordServer::hangAt(const QString& object, int dispatchId, int nth) {
    std::lock_guard lock(m_state->mutex);
    m_state->rules.push_back({object, dispatchId, nth, Rule::Action::Hang, {}});
}

int FakeWordServer::hangingCalls() const {
    std::lock_guard lock(m_state->mutex);
    // Calls blocked right now, as opposed to hungCalls, which counts all that ever hung.
    return static_cast<int>(m_state->hanging.size());
}

int FakeWordServer::hungCalls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->hung;
}

void FakeWordServer::endHungCalls() {
    std::lock_guard lock(m_state->mutex);
    m_state->endHangs(false);
}

void FakeWordServer::setVersion(const QString& version) {
    std::lock_guard lock(m_state->mutex);
    m_state->version = version;
}

void FakeWordServer::setCreationFails(bool fails) {
    std::lock_guard lock(m_state->mutex);
    m_state->creationFails = fails;
}

void FakeWordServer::setOwnedProcessGroups(std::vector<std::int64_t> groups) {
    std::lock_guard lock(m_state->mutex);
    m_state->ownedGroups = std::move(groups);
}

void FakeWordServer::setOpenObserver(std::function<void(const QString& path)> observer) {
    std::lock_guard lock(m_state->mutex);
    m_state->openObserver = std::move(observer);
}

void FakeWordServer::setLoadedText(std::function<QString(const QString& path)> text) {
    std::lock_guard lock(m_state->mutex);
    m_state->loadedText = std::move(text);
}

void FakeWordServer::setSaveContent(const QByteArray& content) {
    std::lock_guard lock(m_state->mutex);
    m_state->saveContent = content;
}

std::vector<FakeWordServer::Call> FakeWordServer::log() const {
    std::lock_guard lock(m_state->mutex);
    // Returned as a copy, so the caller can walk it while calls keep logging.
    return m_state->log;
}

QStringList FakeWordServer::trace() const {
    QStringList names;
    for (const Call& c : log())
        names.append(c.name());
    return names;
}

// Only Invoke events match, whatever their invoke kind.
std::vector<FakeWordServer::Call> FakeWordServer::calls(const QString& object,
                                                        int dispatchId) const {
    std::vector<Call> found;
    for (const Call& c : log()) {
        if (c.event == Call::Event::Invoke && c.object == object && c.dispatchId == dispatchId)
            found.push_back(c);
    }
    return found;
}

int FakeWordServer::count(const QString& object, int dispatchId) const {
    return static_cast<int>(calls(object, dispatchId).size());
}

namespace {
int countEvents(const std::vector<FakeWordServer::Call>& log, FakeWordServer::Call::Event event) {
    int n = 0;
    for (const auto& c : log)
        n += c.event == event ? 1 : 0;
    return n;
}
} // namespace

int FakeWordServer::creations() const {
    return countEvents(log(), Call::Event::Create);
}
int FakeWordServer::terminateCalls() const {
    return countEvents(log(), Call::Event::Terminate);
}
int FakeWordServer::overdueCalls() const {
    return countEvents(log(), Call::Event::EndOverdue);
}

QStringList FakeWordServer::insertedTexts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->insertedTexts;
}

QByteArray FakeWordServer::saveContent() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->saveContent;
}

// Only the log is cleared; the per-call counts that rules use keep growing.
void FakeWordServer::clearLog() {
    std::lock_guard lock(m_state->mutex);
    m_state->log.clear();
}

ScopedOfficeModule::ScopedOfficeModule(const QByteArray& path)
    : m_wasSet(qEnvironmentVariableIsSet("MENDORA_OFFICE_MODULE")),
      m_previous(qgetenv("MENDORA_OFFICE_MODULE")) {
    // The destructor puts back the previous value or its absence, and calls forgetOfficeModule
    // again after that restore.
    qputenv("MENDORA_OFFICE_MODULE", path);
    platform::AutomationRegistry::forgetOfficeModule();
}

ScopedOfficeModule::~ScopedOfficeModule() {
    if (m_wasSet)
        qputenv("MENDORA_OFFICE_MODULE", m_previous);
    else
        qunsetenv("MENDORA_OFFICE_MODULE");
    platform::AutomationRegistry::forgetOfficeModule();
}

namespace {
const char* const kCallDeadlineVariable = "MENDORA_OFFICE_CALL_DEADLINE_MS";
} // namespace

ScopedCallDeadline::ScopedCallDeadline(int milliseconds)
    : m_wasSet(qEnvironmentVariableIsSet(kCallDeadlineVariable)),
      m_previous(qgetenv(kCallDeadlineVariable)) {
    // Set as decimal milliseconds, so 250 becomes "250"; the destructor puts back the previous
    // value or unsets it.
    qputenv(kCallDeadlineVariable, QByteArray::number(milliseconds));
}

ScopedCallDeadline::~ScopedCallDeadline() {
    if (m_wasSet)
        qputenv(kCallDeadlineVariable, m_previous);
    else
        qunsetenv(kCallDeadlineVariable);
}

QString Describe(const Variant& value) {
    switch (value.type) {
    case Variant::Type::Empty:
        return QStringLiteral("Empty");
    case Variant::Type::Error:
        // The isMissing check picks Missing over the error number.
        return value.isMissing() ? QStringLiteral("Missing")
                                 : QStringLiteral("Error:%1").arg(value.number);
    case Variant::Type::Bool:
        return QStringLiteral("Bool:%1").arg(value.number);
    case Variant::Type::Int16:
        return QStringLiteral("Int16:%1").arg(value.number);
    case Variant::Type::Int32:
        return QStringLiteral("Int32:%1").arg(value.number);
    case Variant::Type::String:
        return QStringLiteral("String:") + value.text;
    case Variant::Type::Object:
        return QStringLiteral("Object");
    }
    return QString();
}

QStringList Describe(const std::vector<Variant>& values) {
    QStringList texts;
    for (const Variant& v : values)
        texts.append(Describe(v));
    return texts;
}

} // namespace mendora::test
