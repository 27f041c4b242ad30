#pragma once

#include "platform/office/OfficeObject.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>

namespace mendora::platform::office {

// Document: SaveAs (376), Close (1105), InlineShapes (68).
class OfficeDocument : public OfficeObject {
public:
    // loadedFilter: the filter the document was loaded with; "" for a new document.
    OfficeDocument(std::shared_ptr<OfficeInstance> instance,
                   css::uno::Reference<css::frame::XModel> model, QString loadedFilter)
        : OfficeObject(std::move(instance)), m_model(std::move(model)),
          m_loadedFilter(std::move(loadedFilter)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    void saveAs(const std::vector<Variant>& args);
    void close();
    const css::uno::Reference<css::frame::XModel>& model() const;

    css::uno::Reference<css::frame::XModel> m_model;
    QString m_loadedFilter;
};

// InlineShapes of one document: AddPicture (100).
class OfficeInlineShapes : public OfficeObject {
public:
    OfficeInlineShapes(std::shared_ptr<OfficeInstance> instance,
                       css::uno::Reference<css::frame::XModel> model)
        : OfficeObject(std::move(instance)), m_model(std::move(model)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    void addPicture(const std::vector<Variant>& args);

    css::uno::Reference<css::frame::XModel> m_model;
};

// Closes a document without saving it, also when it refuses an orderly close.
void CloseOfficeDocument(const css::uno::Reference<css::lang::XComponent>& document);

} // namespace mendora::platform::office
