/*
 * Paints the application's frame pictures in code each time they are asked for, rather than
 * loading them: the toolbar banner, gradient band, toolbar and menu icon strips, the About box
 * title and edges, and the application icon. LoadFramePicture picks a painter by id. Both strips
 * and the icon draw through PaintGlyph, which puts a page together with a sign or tool chosen by
 * cell index. The banner reads its colours from Band so that the two join without a seam. Only the
 * caption array is kept between calls; every picture is a new image.
 */
#include "resources/FramePictures.h"

#include "resources/PictureShapes.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace mendora::resources {

namespace {

constexpr QColor kInk(31, 58, 112);          // dark blue of names and outlines
constexpr QColor kPaper(255, 255, 255);      // document pages
constexpr QColor kPaleYellow(255, 248, 205); // the About box's frame
constexpr QColor kAddGreen(46, 160, 67);
constexpr QColor kRemoveRed(200, 40, 40);
constexpr QColor kHelpBlue(38, 110, 200);
constexpr QColor kToolSteel(110, 120, 135);

const QString kProductName = QStringLiteral("Mendora for Word");
const QString kMakerName = QStringLiteral("Corvane");

QColor Mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// RGB32 has no alpha, so this is for opaque backgrounds. Pictures that need clear areas around
// their glyphs use NewTransparentImage instead.
QImage NewImage(int width, int height, const QColor& fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QImage NewTransparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Pixel sizes rather than point sizes keep the text's size fixed against the fixed picture sizes,
// whatever the screen resolution.
QFont PixelFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The maker's logo: a blue ring broken on the right around a yellow dot.
void PaintLogo(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a sixth of the box's width, and the ring is inset by half a pen, so the stroke
    // stays inside the box. Qt counts angles in sixteenths of a degree. The arc runs from 40°
    // through 280° to 320°, which leaves an 80° gap centred on 0°, on the right.
    const double pen = box.width() / 6;
    p.setPen(QPen(kInk, pen, Qt::SolidLine, Qt::FlatCap));
    const QRectF ring = box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    p.drawArc(ring, 40 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 0));
    const double dot = box.width() / 3;
    p.drawEllipse(QRectF(box.center().x() - dot / 2, box.center().y() - dot / 2, dot, dot));
    p.restore();
}

// A page with a folded corner.
void PaintPage(QPainter& p, const QRectF& page) {
    // The fold is a third of the page's width. The two lines draw the crease along the corner that
    // the outline cuts off. The text lines start below the fold and are spaced (height − fold) /
    // 4.5 apart, so even the third line stays inside the page.
    const double fold = page.width() / 3;
    const QPainterPath outline = FoldedPageOutline(page, fold);
    p.setPen(QPen(kInk, qMax(1.0, page.width() / 16)));
    p.setBrush(kPaper);
    p.drawPath(outline);
    p.drawLine(QPointF(page.right() - fold, page.top()),
               QPointF(page.right() - fold, page.top() + fold));
    p.drawLine(QPointF(page.right() - fold, page.top() + fold),
               QPointF(page.right(), page.top() + fold));
    // Text lines on the page.
    p.setPen(QPen(QColor(150, 170, 200), qMax(1.0, page.height() / 24)));
    for (int line = 1; line <= 3; ++line) {
        const double y = page.top() + fold + line * (page.height() - fold) / 4.5;
        p.drawLine(QPointF(page.left() + page.width() / 6, y),
                   QPointF(page.right() - page.width() / 6, y));
    }
}

void PaintRoundSign(QPainter& p, const QRectF& disc, const QColor& colour) {
    // The white rim is a tenth of the disc's width, but at least 1 px, so it still shows on small
    // menu glyphs.
    p.setPen(QPen(Qt::white, qMax(1.0, disc.width() / 10)));
    p.setBrush(colour);
    p.drawEllipse(disc);
}

void PaintPlus(QPainter& p, const QRectF& disc) {
    PaintRoundSign(p, disc, kAddGreen);
    p.setPen(QPen(Qt::white, disc.width() / 5, Qt::SolidLine, Qt::FlatCap));
    const QPointF c = disc.center();
    const double arm = disc.width() * 0.28;
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

void PaintMinus(QPainter& p, const QRectF& disc) {
    PaintRoundSign(p, disc, kRemoveRed);
    p.setPen(QPen(Qt::white, disc.width() / 5, Qt::SolidLine, Qt::FlatCap));
    const QPointF c = disc.center();
    const double arm = disc.width() * 0.28;
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
}

void PaintCross(QPainter& p, const QRectF& disc) {
    PaintRoundSign(p, disc, kRemoveRed);
    p.setPen(QPen(Qt::white, disc.width() / 5, Qt::SolidLine, Qt::FlatCap));
    const QPointF c = disc.center();
    // A shorter arm than the plus's 0.28 is used because the arms run diagonally: 0.22 × √2 ≈ 0.31
    // of the width, about the reach of the plus.
    const double arm = disc.width() * 0.22;
    p.drawLine(QPointF(c.x() - arm, c.y() - arm), QPointF(c.x() + arm, c.y() + arm));
    p.drawLine(QPointF(c.x() - arm, c.y() + arm), QPointF(c.x() + arm, c.y() - arm));
}

// A spanner lying across the box from bottom left to top right.
void PaintSpanner(QPainter& p, const QRectF& box) {
    p.save();
    // With Qt's y axis pointing down, rotating by −45° about the centre turns the +x axis toward
    // the top right. The shaft runs from −length/2 to 0.3 × length. The length of 1.1 box widths
    // lets the tool overhang the box slightly.
    p.translate(box.center());
    p.rotate(-45);
    const double length = box.width() * 1.1;
    const double shaft = box.width() / 6;
    p.setPen(QPen(kInk, qMax(1.0, box.width() / 24)));
    p.setBrush(kToolSteel);
    p.drawRoundedRect(QRectF(-length / 2, -shaft / 2, length * 0.8, shaft), shaft / 3, shaft / 3);
    const double head = box.width() / 2.6;
    QPainterPath jaw;
    // The jaw is a circle at the shaft's outer end. Subtracting a rectangle that starts inside the
    // circle and runs past its rim leaves an open mouth.
    jaw.addEllipse(QPointF(length / 2 - head / 2, 0), head / 2, head / 2);
    QPainterPath mouth;
    mouth.addRect(QRectF(length / 2 - head / 3, -head / 6, head, head / 3));
    p.drawPath(jaw.subtracted(mouth));
    p.restore();
}

void PaintQuestion(QPainter& p, const QRectF& disc) {
    PaintRoundSign(p, disc, kHelpBlue);
    p.setPen(Qt::white);
    // The glyph's height is 70% of the disc's height, but at least 8 px.
    p.setFont(PixelFont(qMax(8, qRound(disc.height() * 0.7)), true));
    p.drawText(disc, Qt::AlignCenter, QStringLiteral("?"));
}

// The glyph of one strip cell, fitted into box.
void PaintGlyph(QPainter& p, int cell, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double unit = box.width();
    // The page takes 62% of the width, starting 12% in. The sign is the bottom-right half-square,
    // laid over the page's lower corner.
    const QRectF page(box.left() + unit * 0.12, box.top(), unit * 0.62, box.height() * 0.92);
    const QRectF sign(box.right() - unit * 0.5, box.bottom() - unit * 0.5, unit * 0.5, unit * 0.5);
    // Cells follow the order of Captions: 0 add, 1 repair, 2 remove one, 3 remove all. Any other
    // index draws the help question mark.
    switch (cell) {
    case 0:
        PaintPage(p, page);
        PaintPlus(p, sign);
        break;
    case 1:
        PaintPage(p, page);
        PaintSpanner(
            p, QRectF(box.left() + unit * 0.3, box.top() + unit * 0.3, unit * 0.7, unit * 0.7));
        break;
    case 2:
        PaintPage(p, page);
        PaintMinus(p, sign);
        break;
    case 3:
        // Two pages, shifted and shortened by a tenth of a unit each, overlap to show several
        // documents.
        PaintPage(p, page.translated(unit * 0.12, 0).adjusted(0, 0, 0, -unit * 0.1));
        PaintPage(p, page.translated(0, unit * 0.1).adjusted(0, 0, 0, -unit * 0.1));
        PaintCross(p, sign);
        break;
    default:
        PaintQuestion(p, box.adjusted(unit * 0.08, unit * 0.08, -unit * 0.08, -unit * 0.08));
        break;
    }
    p.restore();
}

const std::array<QString, kStripCells>& Captions() {
    // The order must match the cases of PaintGlyph. The array size is kStripCells, so indexing it
    // by strip cell stays in range.
    static const std::array<QString, kStripCells> captions = {
        QStringLiteral("Add File(s)"), QStringLiteral("Repair File(s)"),
        QStringLiteral("Remove Selected"), QStringLiteral("Remove All"),
        QStringLiteral("Software Help")};
    return captions;
}

QImage ToolBarStrip() {
    QImage strip = NewTransparentImage(kToolBarCellWidth * kStripCells, kToolBarCellHeight);
    QPainter p(&strip);
    constexpr int glyph = 34;
    for (int cell = 0; cell < kStripCells; ++cell) {
        const int left = cell * kToolBarCellWidth;
        // The 34 px glyph is centred across its cell, 2 px from the top. The caption is drawn
        // below it from y = 37, wrapped to the cell's width.
        PaintGlyph(p, cell, QRectF(left + (kToolBarCellWidth - glyph) / 2.0, 2, glyph, glyph));
        p.setPen(kInk);
        p.setFont(PixelFont(10, false));
        p.drawText(QRect(left, glyph + 3, kToolBarCellWidth, kToolBarCellHeight - glyph - 3),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Captions()[cell]);
    }
    return strip;
}

QImage MenuStrip() {
    QImage strip = NewTransparentImage(kMenuCellSize * kStripCells, kMenuCellSize);
    QPainter p(&strip);
    for (int cell = 0; cell < kStripCells; ++cell)
        PaintGlyph(p, cell, QRectF(cell * kMenuCellSize, 0, kMenuCellSize, kMenuCellSize));
    return strip;
}

QImage Band() {
    constexpr int width = 159;
    constexpr int height = 71;
    QImage band = NewImage(width, height, Qt::white);
    for (int row = 0; row < height; ++row) {
        // The band is a vertical gradient computed row by row. Dividing by height − 1 makes row 0
        // exactly the top colour and row 70 exactly the bottom colour.
        const QColor colour =
            Mix(QColor(kBandTopColour), QColor(kBandBottomColour), double(row) / (height - 1));
        for (int x = 0; x < width; ++x)
            band.setPixel(x, row, colour.rgb());
    }
    return band;
}

QImage Banner() {
    constexpr int width = kToolBarBannerSize.width();
    constexpr int height = kToolBarBannerSize.height();
    const QImage band = Band();
    // Each row fades horizontally from the band's colour at x = 0 to white in the last column. The
    // text and logo are painted over this background afterwards.
    QImage banner = NewImage(width, height, Qt::white);
    // Each row starts in the band's colour of that row, so the band runs on into the banner.
    for (int row = 0; row < height; ++row) {
        const QColor start(band.pixel(0, row));
        for (int x = 0; x < width; ++x)
            banner.setPixel(x, row, Mix(start, Qt::white, double(x) / (width - 1)).rgb());
    }
    QPainter p(&banner);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kInk);
    p.setFont(PixelFont(22, true));
    p.drawText(QRect(14, 8, 230, 34), Qt::AlignLeft | Qt::AlignVCenter, kProductName);
    p.setFont(PixelFont(11, false));
    p.drawText(QRect(16, 42, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Document salvage by ") + kMakerName);
    PaintLogo(p, QRectF(252, 12, 44, 44));
    return banner;
}

QImage AboutTitle() {
    constexpr int width = 358;
    constexpr int height = 68;
    QImage title = NewImage(width, height, Qt::white);
    QPainter p(&title);
    // The fade runs horizontally, from the band's bottom colour on the left to the About frame's
    // pale yellow on the right, so the title blends into the frame. The logo sits at 296 to 344
    // px, inside the 358 px width.
    QLinearGradient fade(0, 0, width, 0);
    fade.setColorAt(0, QColor(kBandBottomColour));
    fade.setColorAt(1, kPaleYellow);
    p.fillRect(title.rect(), fade);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(kInk);
    p.setFont(PixelFont(24, true));
    p.drawText(QRect(16, 6, 270, 40), Qt::AlignLeft | Qt::AlignVCenter, kProductName);
    p.setFont(PixelFont(12, false));
    p.drawText(QRect(18, 44, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, kMakerName);
    PaintLogo(p, QRectF(296, 10, 48, 48));
    return title;
}

// A pale yellow edge piece with a thin darker line along its inner side.
QImage AboutEdge(int width, int height, Qt::Edge inner) {
    QImage edge = NewImage(width, height, kPaleYellow);
    QPainter p(&edge);
    // The 2 px pen is centred on its coordinate. Drawing at 1 or at size − 2 keeps the whole
    // stroke inside the image, on the edge that faces the dialog's middle.
    p.setPen(QPen(QColor(240, 215, 120), 2));
    switch (inner) {
    case Qt::RightEdge:
        p.drawLine(width - 2, 0, width - 2, height);
        break;
    case Qt::LeftEdge:
        p.drawLine(1, 0, 1, height);
        break;
    case Qt::TopEdge:
        p.drawLine(0, 1, width, 1);
        break;
    case Qt::BottomEdge:
        p.drawLine(0, height - 2, width, height - 2);
        break;
    }
    return edge;
}

QPixmap IconAt(int size) {
    QImage image = NewTransparentImage(size, size);
    QPainter p(&image);
    // The icon is the repair glyph, cell 1 of the strips.
    PaintGlyph(p, 1, QRectF(0, 0, size, size));
    return QPixmap::fromImage(image);
}

} // namespace

// The About edge pieces have fixed sizes to fit the box's layout. Any unknown id gives a null
// image.
QImage LoadFramePicture(int id) {
    switch (id) {
    case picture::kToolBarBanner:
        return Banner();
    case picture::kToolBarBand:
        return Band();
    case picture::kToolBarStrip:
        return ToolBarStrip();
    case picture::kAboutTitle:
        return AboutTitle();
    case picture::kAboutLeft:
        return AboutEdge(37, 266, Qt::RightEdge);
    case picture::kAboutRight:
        return AboutEdge(36, 267, Qt::LeftEdge);
    case picture::kAboutBottom:
        return AboutEdge(359, 47, Qt::TopEdge);
    case picture::kMenuStrip:
        return MenuStrip();
    default:
        return {};
    }
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Several sizes let Qt pick the closest one instead of scaling a single pixmap.
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(IconAt(size));
    return icon;
}

} // namespace mendora::resources
