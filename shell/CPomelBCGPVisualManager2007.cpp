#include "shell/CPomelBCGPVisualManager2007.h"

#include "resources/FramePictures.h"
#include "shell/CMainFrame.h"

#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyleOption>
#include <QToolBar>
#include <QWidget>

#include <utility>

namespace mendora {

namespace {

// The banner's right edge lies on the bar's right edge, and it sits one row lower than bottom
// alignment: its last row falls below the bar.
QPoint BannerTopLeft(const QSize& bar, const QSize& banner) {
    return {bar.width() - banner.width(), bar.height() - banner.height() + 1};
}

// How far the band's second stretch reaches from the bar's left edge.
int BandReach(int barWidth, int bannerWidth) {
    return barWidth >= bannerWidth ? CPomelBCGPVisualManager2007::kMinimumBandWidth : barWidth;
}

} // namespace

CPomelBCGPVisualManager2007::CPomelBCGPVisualManager2007(QPalette palette)
    : CVisualManagerStyle(QStringLiteral("CPomelBCGPVisualManager2007"), std::move(palette)) {}

void CPomelBCGPVisualManager2007::drawControl(ControlElement element, const QStyleOption* option,
                                              QPainter* painter, const QWidget* widget) const {
    // The backgrounds of the toolbar and of the menu bar: every bar's background comes through
    // the one bar painting, which tells the bars apart.
    if ((element == CE_ToolBar || element == CE_MenuBarEmptyArea) && widget) {
        PaintBarBackground(painter, widget, option->rect, [&] {
            CVisualManagerStyle::drawControl(element, option, painter, widget);
        });
        return;
    }
    CVisualManagerStyle::drawControl(element, option, painter, widget);
}

void CPomelBCGPVisualManager2007::drawPrimitive(PrimitiveElement element,
                                                const QStyleOption* option, QPainter* painter,
                                                const QWidget* widget) const {
    if ((element == PE_PanelStatusBar || element == PE_PanelMenuBar) && widget) {
        PaintBarBackground(painter, widget, option->rect, [&] {
            CVisualManagerStyle::drawPrimitive(element, option, painter, widget);
        });
        return;
    }
    CVisualManagerStyle::drawPrimitive(element, option, painter, widget);
    // Drop-down menus are bars too: their own panel stays, the band and banner go on top.
    if (element == PE_PanelMenu && widget)
        PaintBarBackground(painter, widget, option->rect, [] {});
}

QRect CPomelBCGPVisualManager2007::VisibleBanner(const QSize& bar, const QSize& banner) {
    // The band covers every row of the banner that lies inside the bar, up to where it ends.
    const int bandEnd = qMax(bar.width() - banner.width(), BandReach(bar.width(), banner.width()));
    const QRect painted(BannerTopLeft(bar, banner), banner);
    const QRect uncovered(bandEnd, 0, bar.width() - bandEnd, bar.height());
    return painted.intersected(QRect(QPoint(0, 0), bar)).intersected(uncovered);
}

QImage CPomelBCGPVisualManager2007::LoadBarPicture(int id) const {
    return resources::LoadFramePicture(id);
}

void CPomelBCGPVisualManager2007::PaintBarBackground(
    QPainter* painter, const QWidget* bar, const QRect& barRect,
    const std::function<void()>& plainPainting) const {
    if (bar == g_menuBar || bar == g_statusBar) {
        plainPainting();
        return;
    }
    // The whole client area counts, whatever part the caller asked to paint.
    const int width = bar->width();
    const int height = bar->height();
    if (bar == g_toolBar)
        painter->fillRect(barRect, QColor(kToolBarFill));

    const QImage banner = LoadBarPicture(resources::picture::kToolBarBanner);
    const QImage band = LoadBarPicture(resources::picture::kToolBarBand);
    if (banner.isNull() || band.isNull())
        return;

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int bannerWidth = banner.width();
    const int bannerHeight = banner.height();
    painter->drawImage(BannerTopLeft(bar->size(), banner.size()), banner);

    // The band's rows each have one colour, so stretching it sideways keeps its pixels.
    const QRect bandSource(0, 0, band.width(), qMin(bannerHeight, band.height()));
    const int bandTop = height - bannerHeight;
    if (width - bannerWidth > 0)
        painter->drawImage(QRect(0, bandTop, width - bannerWidth, bannerHeight), band, bandSource);
    painter->drawImage(QRect(0, bandTop, BandReach(width, bannerWidth), bannerHeight), band,
                       bandSource);
    painter->restore();
}

} // namespace mendora
