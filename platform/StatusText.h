#pragma once

#include <QString>

namespace mendora::platform {

// The status text control that the salvage steps replace or append to.
class StatusText {
public:
    virtual ~StatusText() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

} // namespace mendora::platform
