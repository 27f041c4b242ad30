#pragma once

#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>

#include <com/sun/star/uno/Sequence.hxx>

#include <initializer_list>

namespace mendora::platform::office {

namespace css = com::sun::star;

// This process's own UNO runtime, which the bridges to the office instances need. Bootstrapped
// once; null when the runtime cannot start.
css::uno::Reference<css::uno::XComponentContext> LocalUnoContext();

inline QString ToQString(const rtl::OUString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}
inline rtl::OUString ToOUString(const QString& text) {
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

template <typename T> css::uno::Sequence<T> MakeSequence(std::initializer_list<T> items) {
    return css::uno::Sequence<T>(items.begin(), static_cast<sal_Int32>(items.size()));
}

} // namespace mendora::platform::office
