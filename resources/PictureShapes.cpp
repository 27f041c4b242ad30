/*
 * Builds the page as a closed five-corner path: the fold cuts the top right corner on a diagonal
 * that runs fold pixels along each edge.
 */
#include "resources/PictureShapes.h"

namespace mendora::resources {

QPainterPath FoldedPageOutline(const QRectF& page, qreal fold) {
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    return outline;
}

} // namespace mendora::resources
