#pragma once

#include <com/sun/star/frame/XModel.hpp>

namespace mendora::platform::office {

// True when a loaded document holds something: a character of text that shows, a table, a
// picture, an embedded object or a frame. What a load made of a file it could not
// read holds none of them. Cheap: a count per kind of object, and the body text only when
// there is none.
bool HoldsContent(const css::uno::Reference<css::frame::XModel>& model);

} // namespace mendora::platform::office
