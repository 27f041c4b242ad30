#include "platform/office/OfficeObject.h"

#include <QDir>
#include <QUrl>

#include <exception>

namespace mendora::platform::office {

Variant OfficeObject::invoke(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) {
    OfficeInstance::Call call(*m_instance);
    try {
        return dispatch(dispatchId, kind, args);
    } catch (const AutomationFailure&) {
        throw;
    } catch (const css::uno::Exception& e) {
        const QString message = ToQString(e.Message);
        ThrowFailure(message.isEmpty() ? QStringLiteral("The remote procedure call failed.")
                                       : message);
    } catch (const std::exception& e) {
        ThrowFailure(QString::fromLocal8Bit(e.what()));
    }
}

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
    if (arg.type == Variant::Type::Empty || arg.isMissing())
        return nullptr;
    return &arg;
}

std::optional<QString> StringArgument(const std::vector<Variant>& args, std::size_t index) {
    const Variant* arg = PresentArgument(args, index);
    if (!arg)
        return std::nullopt;
    if (arg->type != Variant::Type::String)
        ThrowFailure(QStringLiteral("Type mismatch."));
    return arg->text;
}

std::optional<std::int32_t> NumberArgument(const std::vector<Variant>& args, std::size_t index) {
    const Variant* arg = PresentArgument(args, index);
    if (!arg)
        return std::nullopt;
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
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

rtl::OUString FileUrl(const QString& path) {
    return ToOUString(QUrl::fromLocalFile(CleanPath(path)).toString(QUrl::FullyEncoded));
}

} // namespace mendora::platform::office
