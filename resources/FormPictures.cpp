#include "resources/FormPictures.h"

#include "resources/PictureShapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mendora::resources {

namespace {

constexpr QSize kBulletSize(16, 16);
constexpr QSize kBannerSize(194, 88);

QImage Blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A green disc with a white plus, in a 16-unit square.
void PaintAddSign(QPainter& p) {
    QRadialGradient disc(QPointF(6, 5), 10);
    disc.setColorAt(0, QColor(0x7c, 0xd8, 0x5a));
    disc.setColorAt(1, QColor(0x2e, 0x8b, 0x1e));
    p.setPen(QPen(QColor(0x1f, 0x63, 0x14), 1));
    p.setBrush(disc);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(7, 3.5, 2, 9), 0.6, 0.6);
    p.drawRoundedRect(QRectF(3.5, 7, 9, 2), 0.6, 0.6);
}

// A wrench and a screwdriver crossed, in a 16-unit square.
void PaintRepairTools(QPainter& p) {
    // Screwdriver: steel shaft from the top left, blue handle at the bottom right.
    p.setPen(QPen(QColor(0x70, 0x78, 0x80), 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(2, 2), QPointF(9, 9));
    QLinearGradient handle(QPointF(9, 9), QPointF(15, 15));
    handle.setColorAt(0, QColor(0x4a, 0x8c, 0xe8));
    handle.setColorAt(1, QColor(0x1c, 0x4f, 0xa8));
    p.setPen(QPen(QBrush(handle), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));

    // Wrench: grey shank from the bottom left, open ring head at the top right.
    const QColor steel(0x9a, 0xa3, 0xad);
    const QColor edge(0x4b, 0x52, 0x5a);
    p.setPen(QPen(edge, 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 13.5), QPointF(10, 6));
    p.setPen(QPen(steel, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 13.5), QPointF(10, 6));
    p.setPen(QPen(edge, 0.8));
    p.setBrush(steel);
    p.drawEllipse(QPointF(11.5, 4.5), 3.4, 3.4);
    // The jaw's opening.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(11, 0.5, 2.2, 4.2));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QImage Bullet(void (*paint)(QPainter&)) {
    QImage image = Blank(kBulletSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

// A page with a folded corner and lines of text, repair tools laid over its lower right.
QImage RepairedDocument() {
    QImage image = Blank(kBannerSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF page(58, 6, 58, 76);
    constexpr qreal fold = 14;
    const QPainterPath sheet = FoldedPageOutline(page, fold);
    // A soft shadow first, then the sheet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawPath(sheet.translated(3, 3));
    QLinearGradient paper(page.topLeft(), page.bottomRight());
    paper.setColorAt(0, Qt::white);
    paper.setColorAt(1, QColor(0xe4, 0xea, 0xf2));
    p.setPen(QPen(QColor(0x6b, 0x7b, 0x90), 1.2));
    p.setBrush(paper);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xc9, 0xd3, 0xe0));
    p.drawPath(corner);

    // Lines of text, a heading in blue.
    p.setPen(QPen(QColor(0x2b, 0x57, 0x9a), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(page.left() + 7, page.top() + 10),
               QPointF(page.left() + 30, page.top() + 10));
    p.setPen(QPen(QColor(0x9a, 0xa6, 0xb5), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < 9; ++line) {
        const qreal y = page.top() + 22 + line * 6;
        const qreal end = page.right() - 7 - (line % 3) * 8;
        p.drawLine(QPointF(page.left() + 7, y), QPointF(end, y));
    }

    // The tools, drawn large across the lower right of the page.
    p.save();
    p.translate(92, 36);
    p.scale(3.0, 3.0);
    PaintRepairTools(p);
    p.restore();
    return image;
}

} // namespace

QImage FormPicture(int id) {
    switch (id) {
    case kAddSignPicture:
        return Bullet(PaintAddSign);
    case kRepairToolsPicture:
    case kRepairBulletPicture:
        return Bullet(PaintRepairTools);
    case kRepairedDocumentPicture:
        return RepairedDocument();
    default:
        return {};
    }
}

} // namespace mendora::resources
