#pragma once

#include "shell/ApplicationLook.h"

#include <QImage>

#include <functional>

class QPainter;
class QWidget;

namespace mendora {

// The default look: the Office 2007 look in which every bar but the menu bar and the status bar
// gets the yellow band along its bottom and the product banner at its bottom-right corner, and
// the toolbar a light blue fill above them.
class CPomelBCGPVisualManager2007 : public CVisualManagerStyle {
public:
    explicit CPomelBCGPVisualManager2007(QPalette palette);

    static constexpr QRgb kToolBarFill = 0xFFDDE9F8; // RGB(221, 233, 248)
    // How far the band reaches at least on a bar narrower than banner + band.
    static constexpr int kMinimumBandWidth = 217;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The part of a bar in which its banner shows, in the bar's coordinates: the banner's place
    // at the bar's bottom-right corner, within the bar and not under the band. Empty when the band
    // hides the whole banner.
    static QRect VisibleBanner(const QSize& bar, const QSize& banner);

    // Paints the background of a bar; barRect is the area the caller asks for. The menu bar and
    // the status bar get plainPainting, the plain Office 2007 look's own painting of that
    // background, and nothing else.
    void PaintBarBackground(QPainter* painter, const QWidget* bar, const QRect& barRect,
                            const std::function<void()>& plainPainting) const;

protected:
    // The banner and band pictures, loaded for every paint; a null image stops the painting.
    virtual QImage LoadBarPicture(int id) const;
};

} // namespace mendora
