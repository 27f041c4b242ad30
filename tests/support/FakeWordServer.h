#pragma once

#include "platform/Automation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mendora::test {

// A scripted "Word.Application" server for tests. Constructing it registers it (with its process
// control) in place of the office component; destroying it unregisters it. One at a time.
//
// Objects and members (object kind, dispatch id):
//   Application: 6 Documents, 5 Selection, 23 Visible, 24 Version, 1105 Quit
//   Documents:   14 Add, 19 Open            Document: 68 InlineShapes, 1105 Close, 376 SaveAs
//   Selection:   0 Text, 3 Start, 400 Range, 123 InsertFile
//   Range:       5 Font                     Font: 142 Name
//   InlineShapes: 100 AddPicture (gives an "InlineShape")
// Any other member raises, as Word does for an unknown dispatch id. Open, InsertFile and
// AddPicture raise when their file does not exist; SaveAs writes saveContent() to its FileName;
// Open raises, as the office component does, for a document whose text (setLoadedText) the
// file's bytes do not hold.
// InsertFile reads its file as the office component does (DecodeTextFile: UTF-8 or Windows-1252,
// as the bytes bear out) and keeps the text for insertedTexts().
//
//   FakeWordServer fake;
//   fake.failAt("Documents", 19, 1);   // the first Open raises, later ones work
//   fake.nullAt("Documents", 14);      // every Add gives no document
//   fake.setVersion("11.0");
//   fake.hangAt("Application", 24);    // every Version query stops answering

//   ... run the code ...
//   fake.trace();                      // {"Application.23", "Application.6", "Documents.19", ...}
//   fake.calls("Documents", 19)[0].args[9].type == Variant::Type::Bool
class FakeWordServer {
public:
    struct Call {
        enum class Event { Create, Invoke, Terminate, EndOverdue, EndAll };
        Event event = Event::Invoke;
        int instance = 0; // 1 for the first application created, and so on; 0 for the control
        QString object;   // "Application", "Documents", ... ("" for Create and the control)
        int dispatchId = -1;
        platform::InvokeKind kind = platform::InvokeKind::Method;
        std::vector<platform::Variant> args;
        // "Application.23" for an invocation, "create", "terminate", "endOverdue" or "endAll"
        // otherwise.
        QString name() const;
    };

    FakeWordServer();
    ~FakeWordServer();
    FakeWordServer(const FakeWordServer&) = delete;
    FakeWordServer& operator=(const FakeWordServer&) = delete;

    // Scripting. nth counts the calls of that member over the fake's life from 1; 0 means every
    // call. A member told to fail raises an AutomationFailure with the description; one told to
    // give nothing returns a null object and has no effect.
    void failAt(const QString& object, int dispatchId, int nth = 0,
                const QString& description = QStringLiteral("Scripted failure"));
    void nullAt(const QString& object, int dispatchId, int nth = 0);
    // The call stops answering, as an office whose process hangs: it waits until the process
    // control ends it (an endOverdueInstances once it has run past platform::CallDeadline(), a
    // terminateStartedInstances or an endAllProcesses) or endHungCalls does, and then fails.
    void hangAt(const QString& object, int dispatchId, int nth = 0);
    // The calls hanging now, and how many have hung so far.
    int hangingCalls() const;
    int hungCalls() const;
    // Ends the hanging calls as a process that dies would.
    void endHungCalls();
    void setVersion(const QString& version);        // "16.0" unless set
    void setCreationFails(bool fails);              // creation gives no application
    void setSaveContent(const QByteArray& content); // what SaveAs writes
    // The process groups that the fake's process control reports as the program's own.
    void setOwnedProcessGroups(std::vector<std::int64_t> groups);
    // Called with the file name of every Documents.Open before the call is scripted or checked,
    // so that a test sees the file (and the folder it lies in) as the office is handed it.
    void setOpenObserver(std::function<void(const QString& path)> observer);
    // The text that the document of each Documents.Open holds, by the file name opened. The
    // open judges it against the file as the office component does (JudgeLoadedText) and raises
    // when the text was read from the wrong bytes. Unset, every open gives a document.
    void setLoadedText(std::function<QString(const QString& path)> text);

    // What happened, in order.
    std::vector<Call> log() const;
    QStringList trace() const;
    std::vector<Call> calls(const QString& object, int dispatchId) const;
    int count(const QString& object, int dispatchId) const;
    int creations() const;      // successful creations
    int terminateCalls() const; // terminateStartedInstances
    int overdueCalls() const;   // endOverdueInstances
    QByteArray saveContent() const;
    QStringList insertedTexts() const; // every InsertFile's text, in order
    void clearLog();                   // the call counts that nth refers to go on

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Points MENDORA_OFFICE_MODULE at a path for its lifetime (empty: no module) and makes the next
// creation of "Word.Application" look for the module again; restores both afterwards. With a
// missing path and no FakeWordServer, every caller takes its no-Word path.
class ScopedOfficeModule {
public:
    explicit ScopedOfficeModule(const QByteArray& path);
    ~ScopedOfficeModule();
    ScopedOfficeModule(const ScopedOfficeModule&) = delete;
    ScopedOfficeModule& operator=(const ScopedOfficeModule&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};

// Sets the call deadline (MENDORA_OFFICE_CALL_DEADLINE_MS, which the office module reads too)
// for its lifetime, so that a hung call fails soon; restores it afterwards.
class ScopedCallDeadline {
public:
    explicit ScopedCallDeadline(int milliseconds);
    ~ScopedCallDeadline();
    ScopedCallDeadline(const ScopedCallDeadline&) = delete;
    ScopedCallDeadline& operator=(const ScopedCallDeadline&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};

// "String:/a/b.doc", "Bool:-1", "Int32:3", "Missing", "Object" - for readable expectations.
QString Describe(const platform::Variant& value);
QStringList Describe(const std::vector<platform::Variant>& values);

} // namespace mendora::test
