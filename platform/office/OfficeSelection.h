#pragma once

#include "platform/office/OfficeObject.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

namespace mendora::platform::office {

// Selection of one document, acting on the cursor that stands for it: Text (0), Start (3),
// InsertFile (123), Range (400).
class OfficeSelection : public OfficeObject {
public:
    OfficeSelection(std::shared_ptr<OfficeInstance> instance,
                    css::uno::Reference<css::frame::XModel> model)
        : OfficeObject(std::move(instance)), m_model(std::move(model)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    void setText(const QString& text);
    void setStart(std::int32_t position);
    void insertFile(const std::vector<Variant>& args);

    css::uno::Reference<css::frame::XModel> m_model;
};

// A range of text: Font (5).
class OfficeRange : public OfficeObject {
public:
    OfficeRange(std::shared_ptr<OfficeInstance> instance,
                css::uno::Reference<css::text::XTextRange> range)
        : OfficeObject(std::move(instance)), m_range(std::move(range)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    css::uno::Reference<css::text::XTextRange> m_range;
};

// The character format of a range: Name (142).
class OfficeFont : public OfficeObject {
public:
    OfficeFont(std::shared_ptr<OfficeInstance> instance,
               css::uno::Reference<css::text::XTextRange> range)
        : OfficeObject(std::move(instance)), m_range(std::move(range)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    css::uno::Reference<css::text::XTextRange> m_range;
};

// Where the selection of one of the instance's documents stands, kept by the instance from the
// first time it is asked for; raises when the document has no text.
css::uno::Reference<css::text::XTextCursor>
SelectionCursorOf(OfficeInstance& instance, const css::uno::Reference<css::frame::XModel>& model);

// Text as the office inserts it: every CR LF, lone CR and lone LF becomes one paragraph break
// ("\r"), tabs stay, other control characters are left out.
QString TextForInsertion(const QString& text);

} // namespace mendora::platform::office
