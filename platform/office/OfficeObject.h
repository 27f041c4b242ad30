#pragma once

#include "platform/Automation.h"
#include "platform/office/OfficeInstance.h"

#include <com/sun/star/uno/Sequence.hxx>

#include <memory>
#include <optional>

namespace mendora::platform::office {

// Base of every object of the office server: runs each member call as one marked call of its
// instance and turns every office error into an AutomationFailure.
class OfficeObject : public AutomationObject {
public:
    Variant invoke(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) final;

protected:
    explicit OfficeObject(std::shared_ptr<OfficeInstance> instance)
        : m_instance(std::move(instance)) {}
    virtual Variant dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) = 0;
    OfficeInstance& instance() const { return *m_instance; }
    const std::shared_ptr<OfficeInstance>& sharedInstance() const { return m_instance; }

private:
    std::shared_ptr<OfficeInstance> m_instance;
};

// What a member that the server does not have raises.
[[noreturn]] void ThrowUnknownMember(int dispatchId, InvokeKind kind);
[[noreturn]] void ThrowFailure(const QString& description);

// The argument at index, or nothing when it is absent or missing.
const Variant* PresentArgument(const std::vector<Variant>& args, std::size_t index);
// A string argument; raises a type mismatch for any other present type, nothing when missing.
std::optional<QString> StringArgument(const std::vector<Variant>& args, std::size_t index);
// A numeric or boolean argument as a number; nothing when missing.
std::optional<std::int32_t> NumberArgument(const std::vector<Variant>& args, std::size_t index);

// A file URL for a path that may hold doubled separators or relative parts.
rtl::OUString FileUrl(const QString& path);
// The cleaned absolute form of a path.
QString CleanPath(const QString& path);

} // namespace mendora::platform::office
