#pragma once

#include <com/sun/star/frame/XModel.hpp>

namespace mendora::platform::office {

// True when a loaded document holds something: a character of text that shows, a table, a
// picture, an embedded object, a frame or a shape. What a load made of a file it could not
// read holds none of them. Cheap: a look at each collection of objects, the body text only
// when they are empty, the drawing last.
bool HoldsContent(const css::uno::Reference<css::frame::XModel>& model);

} // namespace mendora::platform::office
