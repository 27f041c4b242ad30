#include "platform/office/OfficeDocument.h"

#include "platform/CompoundFileCheck.h"
#include "platform/ScratchSave.h"
#include "platform/office/OfficeSelection.h"
#include "platform/office/WordFormats.h"

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/graphic/GraphicProvider.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XOutputStream.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <mutex>

namespace mendora::platform::office {

namespace {

// A picture larger than the text area of an A4 or Letter page is scaled down to fit, as Word
// does; sizes in 1/100 mm.
constexpr sal_Int32 kMaxPictureWidth = 15900;
constexpr sal_Int32 kMaxPictureHeight = 22900;
// Pictures without a physical size count at the screen's 96 pixels per inch.
constexpr double kHundredthMmPerPixel = 2540.0 / 96.0;

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

css::awt::Size pictureSize(const css::uno::Reference<css::graphic::XGraphic>& graphic) {
    css::awt::Size size;
    css::uno::Reference<css::beans::XPropertySet> props(graphic, css::uno::UNO_QUERY);
    if (props.is()) {
        props->getPropertyValue("Size100thMM") >>= size;
        if (size.Width <= 0 || size.Height <= 0) {
            css::awt::Size pixels;
            props->getPropertyValue("SizePixel") >>= pixels;
            size.Width = static_cast<sal_Int32>(pixels.Width * kHundredthMmPerPixel);
            size.Height = static_cast<sal_Int32>(pixels.Height * kHundredthMmPerPixel);
        }
    }
    if (size.Width <= 0 || size.Height <= 0)
        return css::awt::Size(2540, 2540);
    const double scale = std::min(
        {1.0, double(kMaxPictureWidth) / size.Width, double(kMaxPictureHeight) / size.Height});
    return css::awt::Size(std::max<sal_Int32>(1, static_cast<sal_Int32>(size.Width * scale)),
                          std::max<sal_Int32>(1, static_cast<sal_Int32>(size.Height * scale)));
}

// Takes the bytes of a store into a scratch save. Stored to a file URL, the office writes the
// document into a temporary file of its own beside the target; on a full disk its Word 97-2003
// export then spins without end on the document properties (it pads a stream that no longer
// grows), and a copy cut short can still be reported as a success. Through this stream the
// office writes into its own temporary folder first, and the first write here that fails marks
// the save as failed.
class ScratchOutputStream : public cppu::WeakImplHelper1<css::io::XOutputStream> {
public:
    explicit ScratchOutputStream(ScratchSave& save) : m_save(&save) {}

    // The office may hold the stream past the store: a later write fails instead of reaching a
    // save that is gone.
    void detach() {
        std::lock_guard lock(m_mutex);
        m_save = nullptr;
    }

    void SAL_CALL writeBytes(const css::uno::Sequence<sal_Int8>& data) override {
        std::lock_guard lock(m_mutex);
        if (!m_save)
            throw css::io::IOException("The save has ended.");
        if (!m_save->write(reinterpret_cast<const char*>(data.getConstArray()), data.getLength()))
            throw css::io::IOException(ToOUString(m_save->failure()));
    }
    void SAL_CALL flush() override {}
    void SAL_CALL closeOutput() override {}

private:
    std::mutex m_mutex;
    ScratchSave* m_save;
};

[[noreturn]] void throwSaveFailed(const QString& why) {
    ThrowFailure(QStringLiteral("Word cannot complete the save. (%1)").arg(why));
}

[[noreturn]] void throwDeleted() {
    ThrowFailure(QStringLiteral("The object has been deleted."));
}

} // namespace

void CloseOfficeDocument(const css::uno::Reference<css::lang::XComponent>& document) {
    if (!document.is())
        return;
    css::uno::Reference<css::util::XCloseable> closeable(document, css::uno::UNO_QUERY);
    try {
        if (closeable.is()) {
            closeable->close(true);
            return;
        }
    } catch (const css::util::CloseVetoException&) {
        // Owned by someone else for now; dispose takes it down all the same.
    }
    document->dispose();
}

const css::uno::Reference<css::frame::XModel>& OfficeDocument::model() const {
    if (!m_model.is())
        throwDeleted();
    return m_model;
}

Variant OfficeDocument::dispatch(int dispatchId, InvokeKind kind,
                                 const std::vector<Variant>& args) {
    if (kind == InvokeKind::Method && dispatchId == 376) {
        saveAs(args);
        return {};
    }
    if (kind == InvokeKind::Method && dispatchId == 1105) {
        close();
        return {};
    }
    if (kind == InvokeKind::PropertyGet && dispatchId == 68)
        return Variant::Object(std::make_shared<OfficeInlineShapes>(sharedInstance(), model()));
    ThrowUnknownMember(dispatchId, kind);
}

void OfficeDocument::saveAs(const std::vector<Variant>& args) {
    const std::optional<QString> fileName = StringArgument(args, 0);
    if (!fileName)
        ThrowFailure(QStringLiteral("Argument not optional."));
    css::uno::Reference<css::frame::XStorable> storable(model(), css::uno::UNO_QUERY_THROW);
    // The document takes its name only once it is whole; a failed save leaves nothing.
    ScratchSave save(CleanPath(*fileName));
    if (!save.begin())
        throwSaveFailed(save.failure());
    const rtl::Reference<ScratchOutputStream> stream(new ScratchOutputStream(save));
    const auto detach = qScopeGuard([&] { stream->detach(); });
    const QString filter = SaveFilterFor(m_loadedFilter);
    const auto props = MakeSequence({
        property("FilterName", css::uno::Any(ToOUString(filter))),
        property("OutputStream",
                 css::uno::Any(css::uno::Reference<css::io::XOutputStream>(stream.get()))),
    });
    try {
        storable->storeToURL("private:stream", props);
    } catch (const css::uno::RuntimeException&) {
        throw; // the instance itself failed
    } catch (const css::uno::Exception& e) {
        // The office's own message for a failed write says less than the write's.
        throwSaveFailed(save.failure().isEmpty() ? ToQString(e.Message) : save.failure());
    }
    // The office goes on past a write that failed and reports success all the same.
    if (!save.failure().isEmpty())
        throwSaveFailed(save.failure());
    if (save.written() == 0)
        throwSaveFailed(QStringLiteral("the office wrote nothing"));
    // Short of room for its own scratch files, the office writes a Word 97-2003 document without
    // its streams and reports success all the same.
    if (IsWordCompoundFilter(filter)) {
        QFile saved(save.scratchPath());
        if (!saved.open(QIODevice::ReadOnly) || !IsWholeWordCompoundFile(saved.readAll()))
            throwSaveFailed(QStringLiteral("the office wrote a document without its streams"));
    }
    if (!save.commit())
        throwSaveFailed(save.failure());
}

void OfficeDocument::close() {
    const auto document = model();
    m_model.clear();
    instance().forgetDocument(document);
    CloseOfficeDocument(css::uno::Reference<css::lang::XComponent>(document, css::uno::UNO_QUERY));
}

Variant OfficeInlineShapes::dispatch(int dispatchId, InvokeKind kind,
                                     const std::vector<Variant>& args) {
    if (kind == InvokeKind::Method && dispatchId == 100) {
        addPicture(args);
        // The shape itself is not offered.
        return {};
    }
    ThrowUnknownMember(dispatchId, kind);
}

void OfficeInlineShapes::addPicture(const std::vector<Variant>& args) {
    const std::optional<QString> fileName = StringArgument(args, 0);
    if (!fileName)
        ThrowFailure(QStringLiteral("Argument not optional."));
    const QString path = CleanPath(*fileName);
    if (!QFileInfo(path).isFile())
        ThrowFailure(QStringLiteral("This file could not be found. (%1)").arg(path));

    const auto context = instance().context();
    if (!context.is())
        ThrowFailure(QStringLiteral("The remote procedure call failed."));
    const auto provider = css::graphic::GraphicProvider::create(context);
    const auto source = MakeSequence({property("URL", css::uno::Any(FileUrl(path)))});
    css::uno::Reference<css::graphic::XGraphic> graphic;
    try {
        graphic = provider->queryGraphic(source);
    } catch (const css::uno::RuntimeException&) {
        throw;
    } catch (const css::uno::Exception&) {
    }
    css::uno::Reference<css::beans::XPropertySet> graphicProps(graphic, css::uno::UNO_QUERY);
    sal_Int8 type = 0;
    if (graphicProps.is())
        graphicProps->getPropertyValue("GraphicType") >>= type;
    // GraphicType 0 is "empty": nothing could be read from the file.
    if (!graphic.is() || type == 0)
        ThrowFailure(QStringLiteral("The picture file cannot be read. (%1)").arg(path));

    if (!m_model.is())
        throwDeleted();
    css::uno::Reference<css::lang::XMultiServiceFactory> factory(m_model,
                                                                 css::uno::UNO_QUERY_THROW);
    css::uno::Reference<css::text::XTextContent> shape(
        factory->createInstance("com.sun.star.text.TextGraphicObject"), css::uno::UNO_QUERY_THROW);
    css::uno::Reference<css::beans::XPropertySet> shapeProps(shape, css::uno::UNO_QUERY_THROW);
    shapeProps->setPropertyValue("AnchorType",
                                 css::uno::Any(css::text::TextContentAnchorType_AS_CHARACTER));
    shapeProps->setPropertyValue("Graphic", css::uno::Any(graphic));
    const css::awt::Size size = pictureSize(graphic);
    shapeProps->setPropertyValue("Width", css::uno::Any(size.Width));
    shapeProps->setPropertyValue("Height", css::uno::Any(size.Height));

    const auto cursor = SelectionCursorOf(instance(), m_model);
    const auto text = cursor->getText();
    const auto insertAt = text->createTextCursorByRange(cursor->getEnd());
    text->insertTextContent(insertAt.get(), shape, false);
    // The next picture or text follows this one.
    cursor->gotoRange(shape->getAnchor()->getStart(), false);
    cursor->goRight(1, false);
}

} // namespace mendora::platform::office
