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

// Makes the parts of the runtime that it otherwise makes on first use, when one of our own
// objects is first handed to the office (the first save): the static part of every object
// identifier of the C++ environment. The program's exit destroys statics in the reverse order
// of their making, so one made after an exit handler is registered is gone when that handler
// runs; call this before registering a handler that takes bridges down.
void MakeUnoRuntimeStatics();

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
