#include "platform/office/DocumentContent.h"

#include "platform/EmptinessProof.h"
#include "platform/VisibleText.h"
#include "platform/office/OfficeLog.h"
#include "platform/office/UnoRuntime.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XOutputStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XTextEmbeddedObjectsSupplier.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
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
template <typename Question>
auto answer(const char* what, Question question) -> std::optional<decltype(question())> {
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
constexpr const char* kCommentService = "com.sun.star.text.textfield.Annotation";
// How many of a document's fields are asked whether they are comments.
constexpr int kMaxFieldsAsked = 1000;

// Takes the text that the office writes up to the sample's length and stops the writing there,
// by failing it: what follows is not needed.
class TextSampler : public cppu::WeakImplHelper1<css::io::XOutputStream> {
public:
    bool full() const {
        std::lock_guard lock(m_mutex);
        return m_full;
    }
    QString text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

    void SAL_CALL writeBytes(const css::uno::Sequence<sal_Int8>& data) override {
        std::lock_guard lock(m_mutex);
        if (!m_full) {
            m_text += m_decoder.decode(QByteArrayView(
                reinterpret_cast<const char*>(data.getConstArray()), data.getLength()));
            if (m_text.size() >= kTextSampleLength) {
                m_text.truncate(kTextSampleLength);
                m_full = true;
            }
        }
        if (m_full)
            throw css::io::IOException("The text sample is complete.");
    }
    void SAL_CALL flush() override {}
    void SAL_CALL closeOutput() override {}

private:
    mutable std::mutex m_mutex;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_text;
    bool m_full = false;
};

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = value;
    return result;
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

// Words anywhere in the document's text: the body, headers and footers, frames, footnotes and
// endnotes. The office counts them over all of its text at once and answers with a number.
bool wordsAnywhere(const css::uno::Reference<css::frame::XModel>& model) {
    const css::uno::Reference<css::beans::XPropertySet> properties(model, css::uno::UNO_QUERY);
    sal_Int32 words = 0;
    return properties.is() && (properties->getPropertyValue("WordCount") >>= words) && words > 0;
}

// Comments: a comment's text lives in its field, not in the document's text. Other fields do not
// count: a load of a file it could not read may hold fields that show nothing. Past the bound on
// the fields asked about, the document counts as holding one.
bool holdsComments(const css::uno::Reference<css::frame::XModel>& model) {
    const css::uno::Reference<css::text::XTextFieldsSupplier> supplier(model, css::uno::UNO_QUERY);
    if (!supplier.is())
        return false;
    const css::uno::Reference<css::container::XEnumerationAccess> fields =
        supplier->getTextFields();
    if (!fields.is())
        return false;
    const css::uno::Reference<css::container::XEnumeration> each = fields->createEnumeration();
    for (int asked = 0; each.is() && each->hasMoreElements(); ++asked) {
        if (asked == kMaxFieldsAsked)
            return true;
        const css::uno::Reference<css::lang::XServiceInfo> field(each->nextElement(),
                                                                 css::uno::UNO_QUERY);
        if (field.is() && field->supportsService(rtl::OUString::createFromAscii(kCommentService)))
            return true;
    }
    return false;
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

std::optional<QString> BodyTextSample(const css::uno::Reference<css::frame::XModel>& model) {
    return answer("text", [&] {
        const css::uno::Reference<css::frame::XStorable> storable(model, css::uno::UNO_QUERY);
        if (!storable.is())
            return QString();
        const rtl::Reference<TextSampler> sampler(new TextSampler);
        const auto props = MakeSequence({
            property("FilterName", css::uno::Any(rtl::OUString::createFromAscii(kTextFilter))),
            property("FilterOptions",
                     css::uno::Any(rtl::OUString::createFromAscii(kTextFilterOptions))),
            property("OutputStream",
                     css::uno::Any(css::uno::Reference<css::io::XOutputStream>(sampler.get()))),
        });
        try {
            storable->storeToURL("private:stream", props);
        } catch (const css::uno::Exception&) {
            // The sampler stops the writing once it has the sample.
            if (!sampler->full())
                throw;
        }
        return sampler->text();
    });
}

bool ProvenEmpty(const css::uno::Reference<css::frame::XModel>& model,
                 const std::optional<QString>& bodyText) {
    // No string of the document is asked for: every answer is a yes, a no, a number, an object
    // or bytes.
    return platform::ProvenEmpty({
        [&]() -> std::optional<bool> {
            if (!bodyText)
                return std::nullopt;
            return HoldsVisibleText(*bodyText);
        },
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
        [&] { return answer("words anywhere", [&] { return wordsAnywhere(model); }); },
        [&] { return answer("comments", [&] { return holdsComments(model); }); },
        [&] { return answer("drawing", [&] { return drawingHoldsShapes(model); }); },
    });
}

} // namespace mendora::platform::office
