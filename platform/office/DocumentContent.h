#pragma once

#include <com/sun/star/frame/XModel.hpp>

namespace mendora::platform::office {

// True when a loaded document is shown to hold nothing: no character of text that shows, no
// table, picture, embedded object, frame or shape. What a load made of a file it could not read
// holds none of them. A question that the office cannot answer is no proof of emptiness, so a
// document is never lost to a question about it; only a bridge that is gone raises. The cheap
// questions come first: whether the text holds a character that shows, then each collection of
// objects, the drawing last.
bool ProvenEmpty(const css::uno::Reference<css::frame::XModel>& model);

} // namespace mendora::platform::office
