#include "platform/office/OfficeApplication.h"

#include "platform/LoadJudge.h"
#include "platform/office/DocumentContent.h"
#include "platform/office/OfficeDocument.h"
#include "platform/office/OfficeLog.h"
#include "platform/office/OfficeSelection.h"
#include "platform/office/WordFormats.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/Sequence.hxx>

#include <QFileInfo>

namespace mendora::platform::office {

namespace {

// Open's arguments, by position in Word's parameter list.
constexpr std::size_t kOpenFileName = 0;
constexpr std::size_t kOpenAndRepair = 12;

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

css::uno::Sequence<css::beans::PropertyValue> loadProperties(const rtl::OUString& url,
                                                             const QString& filter, bool repair) {
    std::vector<css::beans::PropertyValue> props = {
        property("URL", css::uno::Any(url)),
        property("Hidden", css::uno::Any(true)),
        property("MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        property("UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
    };
    if (!filter.isEmpty())
        props.push_back(property("FilterName", css::uno::Any(ToOUString(filter))));
    if (repair)
        props.push_back(property("RepairPackage", css::uno::Any(true)));
    return css::uno::Sequence<css::beans::PropertyValue>(props.data(),
                                                         static_cast<sal_Int32>(props.size()));
}

QString stringProperty(const css::uno::Sequence<css::beans::PropertyValue>& props,
                       const char* name) {
    for (const auto& prop : props) {
        rtl::OUString value;
        if (prop.Name.equalsAscii(name) && (prop.Value >>= value))
            return ToQString(value);
    }
    return QString();
}

// The filter that the office would load a file with: its own detection, looking into the file.
// Empty when it takes the file for nothing it knows.
QString detectFilter(OfficeInstance& instance, const rtl::OUString& url) {
    const auto context = instance.context();
    if (!context.is())
        throw css::uno::RuntimeException("The remote procedure call failed.");
    css::uno::Reference<css::document::XTypeDetection> detection(
        context->getServiceManager()->createInstanceWithContext(
            "com.sun.star.document.TypeDetection", context),
        css::uno::UNO_QUERY_THROW);
    auto descriptor = MakeSequence({property("URL", css::uno::Any(url))});
    const rtl::OUString type = detection->queryTypeByDescriptor(descriptor, true);
    if (type.isEmpty())
        return QString();
    const QString filter = stringProperty(descriptor, "FilterName");
    if (!filter.isEmpty())
        return filter;
    css::uno::Reference<css::container::XNameAccess> types(detection, css::uno::UNO_QUERY_THROW);
    css::uno::Sequence<css::beans::PropertyValue> typeProps;
    if (!types->hasByName(type) || !(types->getByName(type) >>= typeProps))
        return QString();
    return stringProperty(typeProps, "PreferredFilter");
}

// A Writer document with no window: nothing is laid out until something asks for it, and a
// salvage never does. Laying out what a damaged file holds costs seconds and memory.
css::uno::Reference<css::frame::XModel> newTextModel(OfficeInstance& instance) {
    const auto context = instance.context();
    if (!context.is())
        throw css::uno::RuntimeException("The remote procedure call failed.");
    return css::uno::Reference<css::frame::XModel>(
        context->getServiceManager()->createInstanceWithContext("com.sun.star.text.TextDocument",
                                                                context),
        css::uno::UNO_QUERY_THROW);
}

QString filterOf(const css::uno::Reference<css::frame::XModel>& model) {
    return stringProperty(model->getArgs(), "FilterName");
}

// One load; the model and its filter when the office made a Word-family Writer document of it.
// Whatever else it made is closed again.
struct Loaded {
    css::uno::Reference<css::frame::XModel> model;
    QString filter;
    QString failure;
};

Loaded loadWordDocument(OfficeInstance& instance, const QString& path, const QString& filter,
                        bool repair) {
    const rtl::OUString url = FileUrl(path);
    Loaded result;
    css::uno::Reference<css::frame::XModel> model;
    try {
        const QString loadAs = filter.isEmpty() ? detectFilter(instance, url) : filter;
        if (loadAs.isEmpty()) {
            result.failure = QStringLiteral("Word was unable to read this document.");
        } else if (!IsWordFamilyFilter(loadAs)) {
            result.failure =
                QStringLiteral("Word was unable to read this document (it loads only as %1).")
                    .arg(loadAs);
        } else {
            model = newTextModel(instance);
            css::uno::Reference<css::frame::XLoadable> loadable(model, css::uno::UNO_QUERY_THROW);
            loadable->load(loadProperties(url, loadAs, repair));
            // What a load made of a file it could not read, or read from the wrong bytes, Word
            // would not have opened: a route that took it would save an empty document or one
            // of junk under the input's name and try nothing better.
            const std::optional<QString> text = BodyTextSample(model);
            const LoadedText verdict = text ? JudgeLoadedText(*text, path, EightBitTextOf(loadAs))
                                            : LoadedText::CannotTell;
            if (ProvenEmpty(model, text)) {
                result.failure = QStringLiteral("Word was unable to read this document (it "
                                                "holds nothing once loaded).");
            } else if (ReadFromWrongBytes(verdict)) {
                result.failure =
                    QStringLiteral("Word was unable to read this document (its text %1).")
                        .arg(verdict == LoadedText::WrongStride
                                 ? QStringLiteral("is read with the wrong stride")
                                 : QStringLiteral("is not what the file holds"));
            } else {
                result.filter = filterOf(model);
                if (result.filter.isEmpty())
                    result.filter = loadAs;
                result.model = model;
                return result;
            }
        }
    } catch (const css::uno::RuntimeException&) {
        throw; // the instance itself failed
    } catch (const css::uno::Exception& e) {
        result.failure = ToQString(e.Message);
        if (result.failure.isEmpty())
            result.failure = QStringLiteral("Word was unable to read this document.");
    }
    // A model that failed to load holds whatever the filter made before it gave up.
    CloseOfficeDocument(css::uno::Reference<css::lang::XComponent>(model, css::uno::UNO_QUERY));
    qCWarning(lcOffice) << "load with filter" << filter << "repair" << repair
                        << "failed:" << result.failure;
    return result;
}

} // namespace

Variant OfficeApplication::dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>&) {
    switch (dispatchId) {
    case 6:
        if (kind == InvokeKind::PropertyGet)
            return Variant::Object(std::make_shared<OfficeDocuments>(sharedInstance()));
        break;
    case 5:
        if (kind == InvokeKind::PropertyGet) {
            const auto document = instance().activeDocument();
            if (!document.is())
                ThrowFailure(
                    QStringLiteral("This command is not available because no document is open."));
            return Variant::Object(std::make_shared<OfficeSelection>(sharedInstance(), document));
        }
        break;
    case 23:
        // A headless instance shows nothing, so there is nothing to hide or show.
        if (kind == InvokeKind::PropertyPut)
            return {};
        if (kind == InvokeKind::PropertyGet)
            return Variant::Bool(false);
        break;
    case 24:
        if (kind == InvokeKind::PropertyGet)
            return Variant::String(version());
        break;
    case 1105:
        if (kind == InvokeKind::Method) {
            instance().quit();
            return {};
        }
        break;
    default:
        break;
    }
    ThrowUnknownMember(dispatchId, kind);
}

QString OfficeApplication::version() {
    const auto context = instance().context();
    if (!context.is())
        ThrowFailure(QStringLiteral("The remote procedure call failed."));
    const auto provider = css::configuration::theDefaultProvider::get(context);
    css::beans::NamedValue path;
    path.Name = "nodepath";
    path.Value <<= rtl::OUString("/org.openoffice.Setup/Product");
    const auto arguments = MakeSequence({css::uno::Any(path)});
    css::uno::Reference<css::container::XNameAccess> product(
        provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                              arguments),
        css::uno::UNO_QUERY_THROW);
    rtl::OUString version;
    if (!(product->getByName("ooSetupVersionAboutBox") >>= version) || version.isEmpty())
        ThrowFailure(QStringLiteral("The office reports no version."));
    return ToQString(version);
}

Variant OfficeDocuments::dispatch(int dispatchId, InvokeKind kind,
                                  const std::vector<Variant>& args) {
    if (kind == InvokeKind::Method && dispatchId == 19)
        return open(args);
    if (kind == InvokeKind::Method && dispatchId == 14)
        return add();
    ThrowUnknownMember(dispatchId, kind);
}

Variant OfficeDocuments::open(const std::vector<Variant>& args) {
    const std::optional<QString> fileName = StringArgument(args, kOpenFileName);
    if (!fileName)
        ThrowFailure(QStringLiteral("Argument not optional."));
    const QString path = CleanPath(*fileName);
    const QFileInfo file(path);
    if (!file.isFile())
        ThrowFailure(QStringLiteral("This file could not be found. (%1)").arg(path));
    // The office takes an empty file for a new, empty document; Word fails on it, and a route
    // that believed it repaired would save an empty document and stop trying.
    if (file.size() == 0)
        ThrowFailure(QStringLiteral("The file appears to be corrupted. (%1)").arg(path));
    const bool openAndRepair = NumberArgument(args, kOpenAndRepair).value_or(0) != 0;

    Loaded loaded = loadWordDocument(instance(), path, QString(), false);
    // The office rebuilds a damaged package only when told both to repair and which filter to
    // use.
    if (!loaded.model.is() && openAndRepair) {
        for (const QString& filter : RepairFilterCandidates(path)) {
            Loaded repaired = loadWordDocument(instance(), path, filter, true);
            if (repaired.model.is()) {
                loaded = repaired;
                break;
            }
        }
    }
    if (!loaded.model.is())
        ThrowFailure(loaded.failure);
    instance().setActiveDocument(loaded.model);
    return Variant::Object(
        std::make_shared<OfficeDocument>(sharedInstance(), loaded.model, loaded.filter));
}

Variant OfficeDocuments::add() {
    const auto model = newTextModel(instance());
    css::uno::Reference<css::frame::XLoadable> loadable(model, css::uno::UNO_QUERY_THROW);
    loadable->initNew();
    instance().setActiveDocument(model);
    return Variant::Object(std::make_shared<OfficeDocument>(sharedInstance(), model, QString()));
}

} // namespace mendora::platform::office
