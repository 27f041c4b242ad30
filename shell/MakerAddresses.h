#pragma once

#include <QString>

namespace mendora {

// The maker's own endpoints: the product page behind the toolbar's banner and the About box's
// links. Kept in one place so that a change of address touches one file.
inline QString ProductPageAddress() {
    return QStringLiteral("https://www.corvane.example/mendora-for-word/");
}
inline QString WebSiteAddress() {
    return QStringLiteral("https://www.corvane.example/");
}
inline QString SalesMailAddress() {
    return QStringLiteral("sales@corvane.example");
}
inline QString SupportMailAddress() {
    return QStringLiteral("support@corvane.example");
}
inline QString ContactMailAddress() {
    return QStringLiteral("contact@corvane.example");
}

} // namespace mendora
