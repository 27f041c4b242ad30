#include "platform/office/DocumentContent.h"

#include "platform/VisibleText.h"
#include "platform/office/UnoRuntime.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextEmbeddedObjectsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>

namespace mendora::platform::office {

namespace {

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

} // namespace

bool HoldsContent(const css::uno::Reference<css::frame::XModel>& model) {
    if (holdsAny(model, &css::text::XTextGraphicObjectsSupplier::getGraphicObjects) ||
        holdsAny(model, &css::text::XTextTablesSupplier::getTextTables) ||
        holdsAny(model, &css::text::XTextEmbeddedObjectsSupplier::getEmbeddedObjects) ||
        holdsAny(model, &css::text::XTextFramesSupplier::getTextFrames))
        return true;
    const css::uno::Reference<css::text::XTextDocument> document(model, css::uno::UNO_QUERY);
    if (document.is() && HoldsVisibleText(ToQString(document->getText()->getString())))
        return true;
    // Last, since the drawing may be made when asked for: shapes, a text box drawn as one among
    // them. Writer offers its drawing through this interface alone, deprecated as it is.
    const css::uno::Reference<css::drawing::XDrawPageSupplier> drawing(model, css::uno::UNO_QUERY);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const css::uno::Reference<css::drawing::XDrawPage> page =
        drawing.is() ? drawing->getDrawPage() : nullptr;
#pragma GCC diagnostic pop
    return page.is() && page->hasElements();
}

} // namespace mendora::platform::office
