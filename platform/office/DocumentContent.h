#pragma once

#include <com/sun/star/frame/XModel.hpp>

#include <QString>

#include <optional>

namespace mendora::platform::office {

// How much of a loaded document's text is taken to judge it, in characters.
inline constexpr qsizetype kTextSampleLength = 32768;

// The beginning of the document's body text (at most kTextSampleLength characters), as the
// office writes it out as UTF-8 into a stream of ours: no string of the document crosses the
// bridge. None when the office could not write it; only a bridge that is gone raises.
std::optional<QString> BodyTextSample(const css::uno::Reference<css::frame::XModel>& model);

// True when a loaded document is shown to hold nothing: no character of text that shows in its
// body (bodyText, as BodyTextSample gave it), no table, picture, embedded object, frame, word
// anywhere else (headers, footers, notes), comment or shape. What a load made
// of a file it could not read holds none of them. A question that the office cannot answer is
// no proof of emptiness, so a document is never lost to a question about it; only a bridge that
// is gone raises. The cheap questions come first, the drawing last.
bool ProvenEmpty(const css::uno::Reference<css::frame::XModel>& model,
                 const std::optional<QString>& bodyText);

} // namespace mendora::platform::office
