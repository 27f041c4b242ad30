/*
 * Declares the application object and its document collection for automation. Each one wraps a
 * shared office instance and answers calls by overriding dispatch, which takes a dispatch ID, an
 * invoke kind and the call's arguments. The private helpers carry out single members.
 */
#pragma once

#include "platform/office/OfficeObject.h"

namespace mendora::platform::office {

// Application: Documents (6), Selection (5), Visible (23), Version (24), Quit (1105).
class OfficeApplication : public OfficeObject {
public:
    explicit OfficeApplication(std::shared_ptr<OfficeInstance> instance)
        : OfficeObject(std::move(instance)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    QString version();
};

// Documents: Add (14), Open (19).
class OfficeDocuments : public OfficeObject {
public:
    explicit OfficeDocuments(std::shared_ptr<OfficeInstance> instance)
        : OfficeObject(std::move(instance)) {}

protected:
    Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) override;

private:
    // Gets the file to open from the call's arguments, while add takes none.
    Variant open(const std::vector<Variant>& args);
    Variant add();
};

} // namespace mendora::platform::office
