/*
 * Runs each member call of an office object inside a timing log and one OfficeInstance::Call
 * around the subclass's dispatch. AutomationFailure, UNO and standard exceptions all leave invoke
 * as AutomationFailure, and the reason is logged. Subclasses read optional typed arguments through
 * the argument helpers, which report mismatches through ThrowFailure. The path helpers make a path
 * absolute against the current folder, clean it, and encode it as a file URL for the office.
 */
#include "platform/office/OfficeObject.h"

#include "platform/office/OfficeLog.h"

#include <QDir>
#include <QUrl>

#include <chrono>
#include <exception>

namespace mendora::platform::office {

Q_LOGGING_CATEGORY(lcOffice, "mendora.office", QtCriticalMsg)

namespace {

// Says how long a call took, and why it failed when it did.
class CallLog {
public:
    CallLog(int dispatchId, InvokeKind kind) : m_dispatchId(dispatchId), m_kind(kind) {}
    // The destructor runs on a return and on a throw alike, so every exit from invoke is logged:
    // at debug level on success, as a warning once failed was called.
    ~CallLog() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - m_started)
                            .count();
        // Only an m_failure that was never set is null, so a failure recorded with an empty but
        // non-null text still logs as a warning.
        if (m_failure.isNull())
            qCDebug(lcOffice) << "call" << m_dispatchId << int(m_kind) << "took" << ms << "ms";
        else
            qCWarning(lcOffice) << "call" << m_dispatchId << int(m_kind) << "failed after" << ms
                                << "ms:" << m_failure;
    }
    void failed(const QString& why) { m_failure = why; }

private:
    int m_dispatchId;
    InvokeKind m_kind;
    // Set at construction, so the timing also covers setting up and ending the Call.
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    QString m_failure;
};

} // namespace

Variant OfficeObject::invoke(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) {
    CallLog log(dispatchId, kind);
    try {
        // The Call spans exactly the dispatch. It ends when the try block is left, on a throw as
        // well, before any handler runs.
        OfficeInstance::Call call(*m_instance);
        return dispatch(dispatchId, kind, args);
    } catch (const AutomationFailure& e) {
        log.failed(e.description());
        throw;
    } catch (const css::uno::Exception& e) {
        const QString message = ToQString(e.Message);
        log.failed(message);
        // An empty UNO message becomes a generic text, so the caller always gets a description.
        ThrowFailure(message.isEmpty() ? QStringLiteral("The remote procedure call failed.")
                                       : message);
    } catch (const std::exception& e) {
        log.failed(QString::fromLocal8Bit(e.what()));
        ThrowFailure(QString::fromLocal8Bit(e.what()));
    }
}

// Any kind that is neither Method nor PropertyGet reads as a property put. For example, id 7 with
// PropertyGet gives "Unknown name: no property get with dispatch id 7."
void ThrowUnknownMember(int dispatchId, InvokeKind kind) {
    const char* what = kind == InvokeKind::Method        ? "method"
                       : kind == InvokeKind::PropertyGet ? "property get"
                                                         : "property put";
    throw AutomationFailure(QStringLiteral("Unknown name: no %1 with dispatch id %2.")
                                .arg(QLatin1String(what))
                                .arg(dispatchId));
}

void ThrowFailure(const QString& description) {
    throw AutomationFailure(description);
}

const Variant* PresentArgument(const std::vector<Variant>& args, std::size_t index) {
    if (index >= args.size())
        return nullptr;
    const Variant& arg = args[index];
    // Empty and missing both count as absent, so the caller may skip an optional parameter either
    // way.
    if (arg.type == Variant::Type::Empty || arg.isMissing())
        return nullptr;
    return &arg;
}

std::optional<QString> StringArgument(const std::vector<Variant>& args, std::size_t index) {
    const Variant* arg = PresentArgument(args, index);
    if (!arg)
        return std::nullopt;
    // A present argument of any other type is rejected, not converted.
    if (arg->type != Variant::Type::String)
        ThrowFailure(QStringLiteral("Type mismatch."));
    return arg->text;
}

std::optional<std::int32_t> NumberArgument(const std::vector<Variant>& args, std::size_t index) {
    const Variant* arg = PresentArgument(args, index);
    if (!arg)
        return std::nullopt;
    // Bool, Int16 and Int32 are all read from number. Any other type, such as a String, raises a
    // type mismatch.
    switch (arg->type) {
    case Variant::Type::Bool:
    case Variant::Type::Int16:
    case Variant::Type::Int32:
        return arg->number;
    default:
        ThrowFailure(QStringLiteral("Type mismatch."));
    }
}

QString CleanPath(const QString& path) {
    // With current folder /home/u, "docs//a/../b.txt" becomes "/home/u/docs/b.txt". An absolute
    // path is only cleaned.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

rtl::OUString FileUrl(const QString& path) {
    return ToOUString(QUrl::fromLocalFile(CleanPath(path)).toString(QUrl::FullyEncoded));
}

} // namespace mendora::platform::office
