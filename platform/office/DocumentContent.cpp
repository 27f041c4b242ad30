#include "platform/office/DocumentContent.h"

#include "platform/EmptinessProof.h"
#include "platform/VisibleText.h"
#include "platform/office/OfficeLog.h"
#include "platform/office/UnoRuntime.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XOutputStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/text/XTextEmbeddedObjectsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QStringDecoder>

#include <mutex>

namespace mendora::platform::office {

namespace {

// The answer to one question, or none when the office failed to give one. A bridge that is gone
// takes the document with it, so that goes up as the failure of the instance.
template <typename Question> std::optional<bool> answer(const char* what, Question question) {
    try {
        return question();
    } catch (const css::lang::DisposedException&) {
        throw;
    } catch (const css::uno::Exception& e) {
        qCWarning(lcOffice) << "the content question" << what
                            << "got no answer:" << ToQString(e.Message);
        return std::nullopt;
    }
}

// The office writes the text as UTF-8 into a stream of ours, so that the text crosses the
// bridge as bytes: a string crossing it as a string ends the connection when it is no valid
// UTF-16 (a lone surrogate, as damaged files give).
constexpr const char* kTextFilter = "Text (encoded)";
constexpr const char* kTextFilterOptions = "UTF8,LF";

// Takes the text that the office writes and stops it, by failing the write, at the first
// character that shows: what follows is not needed.
class VisibleTextProbe : public cppu::WeakImplHelper1<css::io::XOutputStream> {
public:
    bool found() const {
        std::lock_guard lock(m_mutex);
        return m_found;
    }

    void SAL_CALL writeBytes(const css::uno::Sequence<sal_Int8>& data) override {
        std::lock_guard lock(m_mutex);
        if (!m_found) {
            const QString text = m_decoder.decode(QByteArrayView(
                reinterpret_cast<const char*>(data.getConstArray()), data.getLength()));
            m_found = HoldsVisibleText(text);
        }
        if (m_found)
            throw css::io::IOException("A character that shows was found.");
    }
    void SAL_CALL flush() override {}
    void SAL_CALL closeOutput() override {}

private:
    mutable std::mutex m_mutex;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    bool m_found = false;
};

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

// Whether the text holds a character that shows, as HoldsVisibleText counts it.
bool textShows(const css::uno::Reference<css::frame::XModel>& model) {
    const css::uno::Reference<css::frame::XStorable> storable(model, css::uno::UNO_QUERY);
    if (!storable.is())
        return false;
    const rtl::Reference<VisibleTextProbe> probe(new VisibleTextProbe);
    const auto props = MakeSequence({
        property("FilterName", css::uno::Any(rtl::OUString::createFromAscii(kTextFilter))),
        property("FilterOptions",
                 css::uno::Any(rtl::OUString::createFromAscii(kTextFilterOptions))),
        property("OutputStream",
                 css::uno::Any(css::uno::Reference<css::io::XOutputStream>(probe.get()))),
    });
    try {
        storable->storeToURL("private:stream", props);
    } catch (const css::uno::Exception&) {
        // The probe stops the writing once it has its answer.
        if (!probe->found())
            throw;
    }
    return probe->found();
}

// Whether the collection that the model's supplier gives holds anything.
template <typename Supplier>
bool holdsAny(const css::uno::Reference<css::frame::XModel>& model,
              css::uno::Reference<css::container::XNameAccess> (SAL_CALL Supplier::*collection)()) {
    const css::uno::Reference<Supplier> supplier(model, css::uno::UNO_QUERY);
    if (!supplier.is())
        return false;
    const css::uno::Reference<css::container::XNameAccess> items = (supplier.get()->*collection)();
    return items.is() && items->hasElements();
}

// Shapes, a text box drawn as one among them. Asked last, since the drawing may be made when
// asked for. Writer offers its drawing through this interface alone, deprecated as it is.
bool drawingHoldsShapes(const css::uno::Reference<css::frame::XModel>& model) {
    const css::uno::Reference<css::drawing::XDrawPageSupplier> drawing(model, css::uno::UNO_QUERY);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const css::uno::Reference<css::drawing::XDrawPage> page =
        drawing.is() ? drawing->getDrawPage() : nullptr;
#pragma GCC diagnostic pop
    return page.is() && page->hasElements();
}

} // namespace

bool ProvenEmpty(const css::uno::Reference<css::frame::XModel>& model) {
    // No string of the document is asked for: every answer is a yes, a no, an object or bytes.
    return platform::ProvenEmpty({
        [&] { return answer("text", [&] { return textShows(model); }); },
        [&] {
            return answer("graphics", [&] {
                return holdsAny(model, &css::text::XTextGraphicObjectsSupplier::getGraphicObjects);
            });
        },
        [&] {
            return answer("tables", [&] {
                return holdsAny(model, &css::text::XTextTablesSupplier::getTextTables);
            });
        },
        [&] {
            return answer("embedded objects", [&] {
                return holdsAny(model,
                                &css::text::XTextEmbeddedObjectsSupplier::getEmbeddedObjects);
            });
        },
        [&] {
            return answer("frames", [&] {
                return holdsAny(model, &css::text::XTextFramesSupplier::getTextFrames);
            });
        },
        [&] { return answer("drawing", [&] { return drawingHoldsShapes(model); }); },
    });
}

} // namespace mendora::platform::office
