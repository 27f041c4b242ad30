#pragma once

#include <QPainterPath>
#include <QRectF>

namespace mendora::resources {

// The outline of a sheet of paper whose top right corner is folded over by fold pixels; the
// pictures of the form and of the frame draw their documents on it.
QPainterPath FoldedPageOutline(const QRectF& page, qreal fold);

} // namespace mendora::resources
